#pragma once

// Base64 (standard and URL-safe, RFC 4648) and percent-encoding over UTF-8, for the encoders tool.
// Decoding reads leniently where people paste (white space anywhere, either alphabet, missing
// padding) and strictly where it matters (left-over bits must be zero, the bytes must be UTF-8 to be
// shown as text).
//
//   Encoders::toBase64(u"hé"_s)                          // "aMOp"
//   Encoders::percentEncode(u"a b&c"_s, UrlScope::component)  // "a%20b%26c"
//   Encoders::tryUrlDecode(u"%C3%A9"_s)                  // "é"

#include <QByteArray>
#include <QString>

#include <optional>

namespace qo {

enum class UrlScope { component, full };

class Encoders {
public:
    static QString toBase64(const QString &text);
    static QString toBase64Url(const QString &text);
    static QString encodeBytes(const QByteArray &bytes, bool urlSafe = false);
    static std::optional<QByteArray> tryDecodeBytes(const QString &text);
    static std::optional<QString> tryFromBase64(const QString &text);

    // Percent-encoding of the text's UTF-8 bytes: one value keeps the characters ECMAScript's
    // encodeURIComponent keeps, a whole URL also those encodeURI keeps.
    static QString percentEncode(const QString &text, UrlScope scope);

    // Percent-decoding; both throw ToolFormatError, whose text names the scope.
    static QString urlDecode(const QString &text);
    static QString urlDecodeFull(const QString &text);
    static std::optional<QString> tryUrlDecode(const QString &text);
    static std::optional<QString> tryUrlDecodeFull(const QString &text);
};

// Strict UTF-8: none for malformed input (overlong forms, surrogates and stray bytes included).
std::optional<QString> decodeUtf8Strict(const QByteArray &bytes);

}  // namespace qo
