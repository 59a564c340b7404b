#include "platform/terminal/osc_parsers.h"

#include <QByteArray>
#include <QStringDecoder>

namespace qo {

namespace {

int hexValue(QChar c) {
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9') return u - '0';
    if (u >= 'a' && u <= 'f') return u - 'a' + 10;
    if (u >= 'A' && u <= 'F') return u - 'A' + 10;
    return -1;
}

// Percent-decodes `path` as UTF-8; none when an escape is malformed or the bytes are not UTF-8.
std::optional<QString> percentDecode(const QString &path) {
    if (!path.contains(QLatin1Char('%'))) return path;
    QByteArray bytes;
    bytes.reserve(path.size());
    for (qsizetype i = 0; i < path.size(); ++i) {
        if (path[i] != QLatin1Char('%')) {
            // Characters outside the escapes stand for themselves (shells report raw paths).
            const qsizetype start = i;
            while (i + 1 < path.size() && path[i + 1] != QLatin1Char('%')) ++i;
            bytes.append(path.mid(start, i - start + 1).toUtf8());
            continue;
        }
        if (i + 2 >= path.size()) return std::nullopt;
        const int high = hexValue(path[i + 1]);
        const int low = hexValue(path[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        bytes.append(static_cast<char>(high * 16 + low));
        i += 2;
    }
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString decoded = decoder.decode(bytes);
    if (decoder.hasError()) return std::nullopt;
    return decoded;
}

}  // namespace

std::optional<QString> parseOsc7Cwd(const QString &payload) {
    if (payload.isEmpty() || payload.size() > kMaxOsc7Bytes) return std::nullopt;
    if (payload.size() * 3 > kMaxOsc7Bytes && payload.toUtf8().size() > kMaxOsc7Bytes) return std::nullopt;
    QString path;
    static const QString kScheme = QStringLiteral("file://");
    if (payload.startsWith(kScheme)) {
        const QString rest = payload.mid(kScheme.size());
        const qsizetype slash = rest.indexOf(QLatin1Char('/'));
        if (slash < 0) return std::nullopt;
        path = rest.mid(slash);
    } else if (payload.startsWith(QLatin1Char('/'))) {
        path = payload;
    } else {
        return std::nullopt;
    }
    return percentDecode(path).value_or(path);
}

std::optional<QString> parseOsc52Text(const QStringList &args) {
    if (args.size() < 2) return std::nullopt;
    QString data = args.mid(1).join(QLatin1Char(';')).trimmed();
    if (data.isEmpty() || data == QLatin1String("?") || data.size() > kMaxOsc52DataLength) return std::nullopt;
    while (data.size() % 4 != 0) data.append(QLatin1Char('='));
    QByteArray ascii;
    ascii.reserve(data.size());
    for (QChar c : data) {
        const char16_t u = c.unicode();
        if (u > 0x7f) return std::nullopt;
        // Both Base64 alphabets are accepted, as senders use either.
        ascii.append(u == '-' ? '+' : u == '_' ? '/' : static_cast<char>(u));
    }
    const auto decoded = QByteArray::fromBase64Encoding(
        ascii, QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return std::nullopt;
    return QString::fromUtf8(*decoded);
}

}  // namespace qo
