// Splitting and decoding tokens: the order of the checks, white space, time claims and the badge's facts.

#include "utils/tools/jwt_decoder.h"
#include "utils/tools/encoders.h"

#include "support/qt_print.h"

#include <gtest/gtest.h>

namespace qo {
namespace {

QString part(const char *json) { return Encoders::toBase64Url(QString::fromUtf8(json)); }

QString token(const char *header, const char *payload, const QString &signature = QStringLiteral("c2ln")) {
    return part(header) + QLatin1Char('.') + part(payload) + QLatin1Char('.') + signature;
}

JwtError errorOf(const QString &text, QString *message = nullptr) {
    try {
        JwtDecoder::decode(text);
    } catch (const JwtFormatException &e) {
        if (message) *message = e.message();
        return e.error();
    }
    ADD_FAILURE() << "decoded";
    return JwtError::notThreeParts;
}

TEST(JwtDecoderTest, ATokenDecodesWithBearerAndWhiteSpaceAnywhere) {
    const QString t = token(R"({"alg":"HS256","typ":"JWT"})", R"({"sub":"42","exp":1700000000})");
    const QString broken = QStringLiteral("Bearer ") + t.left(10) + QStringLiteral("\n ") + t.mid(10) +
                           QChar(0x00A0) + QChar(0x2028);
    const DecodedJwt jwt = JwtDecoder::decode(broken);
    EXPECT_EQ(jwt.algorithm, QStringLiteral("HS256"));
    EXPECT_EQ(jwt.prettyHeader, QStringLiteral("{\n  \"alg\": \"HS256\",\n  \"typ\": \"JWT\"\n}"));
    EXPECT_EQ(jwt.prettyPayload, QStringLiteral("{\n  \"sub\": \"42\",\n  \"exp\": 1700000000\n}"));
    EXPECT_EQ(jwt.signature, QStringLiteral("c2ln"));
    EXPECT_EQ(jwt.expiresAt, qint64(1700000000) * 1'000'000);
    EXPECT_FALSE(jwt.isUnsigned());
    // "bearer" glued to the token is not a prefix.
    EXPECT_EQ(errorOf(QStringLiteral("bearer") + t), JwtError::badBase64);
}

TEST(JwtDecoderTest, ChecksRunInAFixedOrderWithTheirMessages) {
    QString message;
    EXPECT_EQ(errorOf(QStringLiteral("a.b.c.d.e"), &message), JwtError::encrypted);
    EXPECT_EQ(message, QStringLiteral("Es un token cifrado (JWE): cinco partes, no tres"));
    EXPECT_EQ(errorOf(QStringLiteral("a.b"), &message), JwtError::notThreeParts);
    EXPECT_EQ(message, QStringLiteral("Un JWT son tres partes separadas por puntos, no 2"));
    EXPECT_EQ(errorOf(QStringLiteral("a.b.c.d"), &message), JwtError::notThreeParts);
    EXPECT_EQ(message, QStringLiteral("Un JWT son tres partes separadas por puntos, no 4"));
    EXPECT_EQ(errorOf(QStringLiteral("!.!.si*g"), &message), JwtError::badBase64);
    EXPECT_EQ(message, QStringLiteral("La firma no está en base64url"));
    EXPECT_EQ(errorOf(QStringLiteral("abcde.") + part("{}") + QStringLiteral(".x"), &message), JwtError::badBase64);
    EXPECT_EQ(message, QStringLiteral("La cabecera no descodifica a texto"));
    EXPECT_EQ(errorOf(part("[1, 2]") + QLatin1Char('.') + part("{}") + QStringLiteral(".x"), &message), JwtError::notJsonObject);
    EXPECT_EQ(message, QStringLiteral("La cabecera es JSON, pero no un objeto"));
    EXPECT_EQ(errorOf(part("plain") + QLatin1Char('.') + part("{}") + QStringLiteral(".x"), &message), JwtError::badJson);
    EXPECT_EQ(message, QStringLiteral("La cabecera no es JSON"));
    EXPECT_EQ(errorOf(part("{}") + QStringLiteral(".a$b.x"), &message), JwtError::badBase64);
    EXPECT_EQ(message, QStringLiteral("La claims no está en base64url"));
    EXPECT_EQ(errorOf(part("{}") + QLatin1Char('.') + Encoders::encodeBytes("\xff\xfe", true) + QStringLiteral(".x"), &message),
              JwtError::badBase64);
    // Nesting far past any real header is refused before it is parsed.
    const QString deep = Encoders::toBase64Url(QString(300, QLatin1Char('[')) + QString(300, QLatin1Char(']')));
    EXPECT_EQ(errorOf(deep + QLatin1Char('.') + part("{}") + QStringLiteral(".x")), JwtError::badJson);
}

TEST(JwtDecoderTest, UnsignedTokensAndTimeClaims) {
    const DecodedJwt empty = JwtDecoder::decode(token(R"({"alg":"HS256"})", R"({"iat":1})", QString()));
    EXPECT_TRUE(empty.isUnsigned());
    EXPECT_TRUE(empty.signature.isEmpty());
    EXPECT_TRUE(JwtDecoder::decode(token(R"({"alg":"NONE"})", "{}")).isUnsigned());

    struct Row {
        QVariant value;
        std::optional<qint64> micros;
    };
    const Row rows[] = {
        {QVariant(1700000000), qint64(1700000000) * 1'000'000},
        {QVariant(QStringLiteral(" 1700000000 ")), qint64(1700000000) * 1'000'000},
        {QVariant(1.0005), qint64(1001) * 1000},
        {QVariant(QStringLiteral("1e3")), qint64(1000) * 1'000'000},
        {QVariant(true), std::nullopt},
        {QVariant(QStringLiteral("soon")), std::nullopt},
        {QVariant(1e13), std::nullopt},
        {QVariant(8'640'000'000'000.0), qint64(8'640'000'000'000) * 1'000'000},
        {QVariant(-8'640'000'000'001.0), std::nullopt},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.value.toString().toStdString());
        EXPECT_EQ(JwtDecoder::numericDate(row.value), row.micros);
    }
    const DecodedJwt odd = JwtDecoder::decode(token("{}", R"({"exp":true,"nbf":{"a":1}})"));
    EXPECT_FALSE(odd.expiresAt.has_value());
    EXPECT_FALSE(odd.notBefore.has_value());

    const DecodedJwt both = JwtDecoder::decode(token("{}", R"({"exp":100,"nbf":"200"})"));
    const qint64 at100 = 100'000'000;
    EXPECT_TRUE(both.isExpired(at100));  // expiring right now is expired
    EXPECT_FALSE(both.isExpired(at100 - 1));
    EXPECT_TRUE(both.isNotYetValid(at100));
    EXPECT_FALSE(both.isNotYetValid(200'000'000));
}

}  // namespace
}  // namespace qo
