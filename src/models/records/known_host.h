#pragma once

#include "core/date_time.h"
#include "models/records/enum_names.h"
#include "models/records/record_map.h"

#include <QString>

#include <optional>

namespace qo {

// A host key the user has trusted; one entry per host and port.
struct KnownHost {
    QString host;
    qint64 port = 22;
    // The algorithm name the server presented.
    QString hostKeyType;
    // "MD5:" and the 16 digest bytes as lower-case hex pairs joined by ":".
    QString fingerprint;
    DateTime firstSeen;
    // Set again each time the key is seen.
    std::optional<DateTime> lastSeen;

    // The box key and identity: host, ":" and the port.
    QString key() const { return keyFor(host, port); }
    static QString keyFor(const QString &host, qint64 port) { return host + QLatin1Char(':') + QString::number(port); }

    static KnownHost fromMap(const RecordMap &map);
    RecordMap toMap() const;

    friend bool operator==(const KnownHost &, const KnownHost &) = default;
};

enum class HostKeyVerdict { unknown, matches, mismatch };

template <>
struct EnumNames<HostKeyVerdict> {
    static constexpr const char *type = "HostKeyVerdict";
    static constexpr std::array<const char *, 3> names = {"unknown", "matches", "mismatch"};
};

// The result of checking a presented host key against the known hosts (in memory only).
struct HostKeyEvaluation {
    HostKeyVerdict verdict = HostKeyVerdict::unknown;
    QString host;
    qint64 port = 22;
    QString keyType;
    // "MD5:" form.
    QString fingerprint;
    // "SHA256:" and the unpadded Base64 digest, as ssh-keygen -l prints it; shown, never stored.
    QString sha256Fingerprint;
    // The stored entry, present with matches and mismatch.
    std::optional<KnownHost> known;
    // True only for the first-use evaluation of the local Mac's own server.
    bool isLocalMac = false;

    friend bool operator==(const HostKeyEvaluation &, const HostKeyEvaluation &) = default;
};

}  // namespace qo
