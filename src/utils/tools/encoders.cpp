#include "utils/tools/encoders.h"

#include "utils/tools/tool_errors.h"

#include <QRegularExpression>
#include <QStringDecoder>

namespace qo {
namespace {

int base64Value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// Standard Base64 with padding, its length a multiple of four; none when a padded group leaves bits
// that are not zero.
std::optional<QByteArray> decodeStrictBase64(const QByteArray &text) {
    QByteArray out;
    out.reserve(text.size() / 4 * 3);
    for (qsizetype i = 0; i < text.size(); i += 4) {
        const int pads = (text[i + 3] == '=') + (text[i + 2] == '=');
        if (pads > 0 && i + 4 != text.size()) return std::nullopt;
        int v[4];
        for (int k = 0; k < 4 - pads; ++k) {
            v[k] = base64Value(text[i + k]);
            if (v[k] < 0) return std::nullopt;
        }
        const quint32 bits = (quint32(v[0]) << 18) | (quint32(v[1]) << 12) | (pads < 2 ? quint32(v[2]) << 6 : 0) |
                             (pads < 1 ? quint32(v[3]) : 0);
        if (pads == 2 && (v[1] & 0x0F) != 0) return std::nullopt;
        if (pads == 1 && (v[2] & 0x03) != 0) return std::nullopt;
        out += char(bits >> 16);
        if (pads < 2) out += char((bits >> 8) & 0xFF);
        if (pads < 1) out += char(bits & 0xFF);
    }
    return out;
}

bool isHex(QChar c) { return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'); }

std::optional<QString> percentDecode(const QString &text) {
    bool allAsciiWithoutPercent = true;
    for (QChar c : text) {
        if (c.unicode() >= 128 || c == u'%') {
            allAsciiWithoutPercent = false;
            break;
        }
    }
    if (allAsciiWithoutPercent) return text;
    QByteArray bytes;
    bytes.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c.unicode() >= 128) return std::nullopt;
        if (c == u'%') {
            if (i + 2 >= text.size()) return std::nullopt;
            if (!isHex(text[i + 1]) || !isHex(text[i + 2])) return std::nullopt;
            bytes += char(QStringView(text).mid(i + 1, 2).toUInt(nullptr, 16));
            i += 2;
        } else {
            bytes += char(c.unicode());
        }
    }
    return decodeUtf8Strict(bytes);
}

QString decodeOrThrow(const QString &text, const char *scope) {
    if (auto out = percentDecode(text)) return *out;
    throw ToolFormatError(QStringLiteral("No es una ") + QString::fromUtf8(scope) + QStringLiteral(" percent-encoded válida"),
                          text);
}

}  // namespace

std::optional<QString> decodeUtf8Strict(const QByteArray &bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString out = decoder.decode(bytes);
    if (decoder.hasError()) return std::nullopt;
    return out;
}

QString Encoders::toBase64(const QString &text) { return encodeBytes(text.toUtf8()); }
QString Encoders::toBase64Url(const QString &text) { return encodeBytes(text.toUtf8(), true); }

QString Encoders::encodeBytes(const QByteArray &bytes, bool urlSafe) {
    if (!urlSafe) return QString::fromLatin1(bytes.toBase64());
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

std::optional<QByteArray> Encoders::tryDecodeBytes(const QString &input) {
    QByteArray text;
    text.reserve(input.size());
    for (QChar c : input) {
        if (c.isSpace()) continue;
        if (c.unicode() >= 128) return std::nullopt;
        const char a = char(c.unicode());
        text += a == '-' ? '+' : a == '_' ? '/' : a;
    }
    if (text.isEmpty()) return QByteArray();
    switch (text.size() % 4) {
    case 1: return std::nullopt;
    case 2: text += "=="; break;
    case 3: text += '='; break;
    default: break;
    }
    static const QRegularExpression shape(QStringLiteral("^[A-Za-z0-9+/]*={0,2}$"));
    if (!shape.match(QString::fromLatin1(text)).hasMatch()) return std::nullopt;
    return decodeStrictBase64(text);
}

std::optional<QString> Encoders::tryFromBase64(const QString &text) {
    const auto bytes = tryDecodeBytes(text);
    if (!bytes) return std::nullopt;
    return decodeUtf8Strict(*bytes);
}

QString Encoders::percentEncode(const QString &text, UrlScope scope) {
    static const QByteArray componentKept = "-_.!~*'()";
    static const QByteArray fullKept = "-_.!~*'()#$&+,/:;=?@";
    const QByteArray &kept = scope == UrlScope::component ? componentKept : fullKept;
    static const char hex[] = "0123456789ABCDEF";
    QString out;
    const QByteArray bytes = text.toUtf8();
    out.reserve(bytes.size() * 3);
    for (char b : bytes) {
        const auto u = uchar(b);
        const bool alnum = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9');
        if (alnum || (u < 128 && kept.contains(b))) {
            out += QLatin1Char(b);
        } else {
            out += QLatin1Char('%');
            out += QLatin1Char(hex[u >> 4]);
            out += QLatin1Char(hex[u & 0x0F]);
        }
    }
    return out;
}

QString Encoders::urlDecode(const QString &text) { return decodeOrThrow(text, "componente"); }
QString Encoders::urlDecodeFull(const QString &text) { return decodeOrThrow(text, "URL"); }

std::optional<QString> Encoders::tryUrlDecode(const QString &text) { return percentDecode(text); }
std::optional<QString> Encoders::tryUrlDecodeFull(const QString &text) { return percentDecode(text); }

}  // namespace qo
