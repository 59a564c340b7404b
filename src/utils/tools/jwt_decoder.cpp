#include "utils/tools/jwt_decoder.h"

#include "utils/text/ecma_regex.h"
#include "utils/tools/encoders.h"
#include "utils/tools/format_conv.h"

#include <nlohmann/json.hpp>

#include <QRegularExpression>

#include <cmath>

namespace qo {
namespace {

using Json = nlohmann::ordered_json;

// Token JSON nests far less than this; deeper input is refused before anything recursive sees it.
constexpr int kMaxDepth = 256;

const QRegularExpression &base64Shape() {
    static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9\\-_+/]*={0,2}$"));
    return re;
}

Json jsonObject(const QString &part, const QString &name) {
    const QString prefix = QStringLiteral("La ") + name;
    if (!base64Shape().match(part).hasMatch()) throw JwtFormatException(JwtError::badBase64, prefix + QStringLiteral(" no está en base64url"));
    QString standard = part;
    standard.replace(QLatin1Char('-'), QLatin1Char('+')).replace(QLatin1Char('_'), QLatin1Char('/'));
    const auto bytes = Encoders::tryDecodeBytes(standard);
    const auto text = bytes ? decodeUtf8Strict(*bytes) : std::nullopt;
    if (!text) throw JwtFormatException(JwtError::badBase64, prefix + QStringLiteral(" no descodifica a texto"));
    const std::string utf8 = text->toStdString();
    Json value = FormatConv::jsonDepthWithin(utf8, kMaxDepth) ? Json::parse(utf8, nullptr, false) : Json(Json::value_t::discarded);
    if (value.is_discarded()) throw JwtFormatException(JwtError::badJson, prefix + QStringLiteral(" no es JSON"));
    if (!value.is_object()) throw JwtFormatException(JwtError::notJsonObject, prefix + QStringLiteral(" es JSON, pero no un objeto"));
    return value;
}

QString pretty(const Json &map) { return QString::fromStdString(map.dump(2, ' ', false, Json::error_handler_t::replace)); }

std::optional<qint64> claimDate(const Json &payload, const char *name) {
    const auto it = payload.find(name);
    if (it == payload.end()) return std::nullopt;
    if (it->is_number()) return JwtDecoder::numericDate(it->get<double>());
    if (it->is_string()) return JwtDecoder::numericDate(QString::fromStdString(it->get<std::string>()));
    return std::nullopt;
}

}  // namespace

bool DecodedJwt::isUnsigned() const {
    return signature.isEmpty() || (algorithm && algorithm->toLower() == QLatin1String("none"));
}

QString JwtDecoder::normalize(const QString &text) {
    static const QRegularExpression bearer(QStringLiteral("^bearer" QO_ECMA_SPACE "+"),
                                           QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression whitespace(QStringLiteral(QO_ECMA_SPACE "+"));
    QString out = text;
    // Trimmed the way the rest of the rule reads white space: Unicode spaces and line separators too.
    static const QRegularExpression ends(QStringLiteral("^" QO_ECMA_SPACE "+|" QO_ECMA_SPACE "+$"));
    out.remove(ends);
    out.remove(bearer);
    out.remove(whitespace);
    return out;
}

DecodedJwt JwtDecoder::decode(const QString &text) {
    const QStringList parts = normalize(text).split(QLatin1Char('.'));
    if (parts.size() == 5)
        throw JwtFormatException(JwtError::encrypted, QStringLiteral("Es un token cifrado (JWE): cinco partes, no tres"));
    if (parts.size() != 3)
        throw JwtFormatException(JwtError::notThreeParts,
                                 QStringLiteral("Un JWT son tres partes separadas por puntos, no %1").arg(parts.size()));
    if (!base64Shape().match(parts[2]).hasMatch())
        throw JwtFormatException(JwtError::badBase64, QStringLiteral("La firma no está en base64url"));
    const Json header = jsonObject(parts[0], QStringLiteral("cabecera"));
    const Json payload = jsonObject(parts[1], QStringLiteral("claims"));
    DecodedJwt jwt;
    jwt.prettyHeader = pretty(header);
    jwt.prettyPayload = pretty(payload);
    jwt.signature = parts[2];
    if (const auto alg = header.find("alg"); alg != header.end() && alg->is_string())
        jwt.algorithm = QString::fromStdString(alg->get<std::string>());
    jwt.expiresAt = claimDate(payload, "exp");
    jwt.issuedAt = claimDate(payload, "iat");
    jwt.notBefore = claimDate(payload, "nbf");
    return jwt;
}

std::optional<qint64> JwtDecoder::numericDate(const QVariant &value) {
    double seconds = 0;
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong: seconds = value.toDouble(); break;
    case QMetaType::QString: {
        static const QRegularExpression number(QStringLiteral("^[-+]?(?:[0-9]+(?:\\.[0-9]*)?|\\.[0-9]+)(?:[eE][-+]?[0-9]+)?$"));
        const QString trimmed = value.toString().trimmed();
        if (!number.match(trimmed).hasMatch()) return std::nullopt;
        seconds = trimmed.toDouble();
        break;
    }
    default: return std::nullopt;
    }
    constexpr double kLimit = 8'640'000'000'000.0;
    if (!std::isfinite(seconds) || seconds < -kLimit || seconds > kLimit) return std::nullopt;
    return qint64(std::llround(seconds * 1000.0)) * 1000;
}

}  // namespace qo
