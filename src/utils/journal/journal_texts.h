#pragma once

// The texts and meta maps of the journal entries that the recording subsystems write.

#include "models/records/journal_entry.h"
#include "models/records/ssh_connection.h"
#include "models/records/tunnel.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>
#include <stdexcept>

namespace qo {

// A payload builder was called with an argument it cannot use.
class JournalArgumentError : public std::invalid_argument {
public:
    JournalArgumentError(const QString &argument, const QString &message);
    QString argument() const { return m_argument; }
    QString message() const { return m_message; }

private:
    QString m_argument;
    QString m_message;
};

// What a builder hands to JournalRecorder::record.
struct JournalPayload {
    JournalMeta meta;
    QString text;

    friend bool operator==(const JournalPayload &, const JournalPayload &) = default;
};

// "MM:SS", or "H:MM:SS" from one hour on; negative durations count as 0.
QString disconnectedText(std::chrono::milliseconds duration);

// The name of a connection by id, for showing a jump host.
using ConnectionNameFn = std::function<QString(const QString &id)>;

// Of "host", "port", "username", "proxyJumpId", those that differ (jump hosts compare by id).
QStringList connectionEditedFields(const SSHConnection &before, const SSHConnection &after);
// "old → new" per changed field, joined by " · "; nothing when no such field changed.
std::optional<QString> connectionEditedText(const SSHConnection &before, const SSHConnection &after,
                                            const ConnectionNameFn &connectionName = {});

// For the files group only; a rename needs `to`, a chmod needs `mode`.
JournalPayload sftpJournalPayload(JournalKind kind, const QString &path, std::optional<qint64> bytes = std::nullopt,
                                  bool isDir = false, const std::optional<QString> &mode = std::nullopt,
                                  const std::optional<QString> &to = std::nullopt);
// For tunnelOpen and tunnelClose.
JournalPayload tunnelJournalPayload(const Tunnel &tunnel, const std::optional<QString> &endpoint = std::nullopt);
// For recordingStart and recordingStop.
JournalPayload recordingJournalPayload(const QString &file, std::optional<qint64> bytes = std::nullopt);
JournalPayload vncJournalPayload(const QString &host, qint64 port);
JournalPayload wolJournalPayload(const QString &destination, const QString &text);

}  // namespace qo
