#pragma once

// Splits and decodes a JSON Web Token in its compact form (header.payload.signature) to show what it
// carries. Nothing is verified or decrypted: a decoded token says what its issuer wrote, not that it
// is genuine. Time checks take the current time as an argument, so they read the same in tests.
//
//   DecodedJwt jwt = JwtDecoder::decode(u"Bearer eyJhbGciOi…"_s);
//   if (jwt.isExpired(nowMicros)) …
//
// `decode` throws JwtFormatException; the checks run in a fixed order (five parts, part count,
// signature, header, payload), so a token with several faults always reports the same one.

#include "utils/tools/tool_errors.h"

#include <QString>
#include <QVariant>

#include <optional>

namespace qo {

enum class JwtError { notThreeParts, encrypted, badBase64, badJson, notJsonObject };

class JwtFormatException : public ToolFormatError {
public:
    JwtFormatException(JwtError error, const QString &message) : ToolFormatError(message), m_error(error) {}
    JwtError error() const { return m_error; }

private:
    JwtError m_error;
};

struct DecodedJwt {
    QString prettyHeader;   // the header as JSON, two spaces per level
    QString prettyPayload;  // the claims, likewise
    QString signature;      // the third part as written, possibly empty
    std::optional<QString> algorithm;  // the header's "alg" when it is a text
    // The time claims as instants (µs since the epoch, UTC), when they read as dates.
    std::optional<qint64> expiresAt, issuedAt, notBefore;

    bool isUnsigned() const;
    // A token expiring right now is expired.
    bool isExpired(qint64 nowMicros) const { return expiresAt && nowMicros >= *expiresAt; }
    bool isNotYetValid(qint64 nowMicros) const { return notBefore && nowMicros < *notBefore; }
};

class JwtDecoder {
public:
    static DecodedJwt decode(const QString &text);
    static QString normalize(const QString &text);
    // A time claim as an instant in µs: a number or a text holding one, finite and within
    // ±8,640,000,000,000 s, rounded to the millisecond. A double, integer or string QVariant.
    static std::optional<qint64> numericDate(const QVariant &value);
};

}  // namespace qo
