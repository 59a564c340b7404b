#pragma once

// Hands saved connections to another installation without any secret: a compact JSON array of
// their shareable fields, as standard Base64 (shown as a QR code or copied), and back into new
// connection records with fresh ids.
//
// Import: importConnectionsFromBase64(pasted text) -> list shown for confirmation (name, address(),
// any auto command) -> toSSHConnection(entry, importAutoCommand) for each entry -> AppState's
// saveConnection. A shared auto command runs on the first connect, so it is taken over only when the
// user ticked it for that entry; by default it is left out.

#include "core/clock.h"
#include "models/records/ssh_connection.h"

#include <QList>
#include <QString>

#include <optional>
#include <stdexcept>

namespace qo {

// Shared text that does not read.
class SharingFormatError : public std::runtime_error {
public:
    explicit SharingFormatError(const QString &message)
        : std::runtime_error(message.toStdString()), m_message(message) {}
    QString message() const { return m_message; }

private:
    QString m_message;
};

// The shareable part of a connection, in the order its keys are written.
struct ExportedConnection {
    QString name;
    QString host;
    qint64 port = 22;
    QString username;
    // "ssh", "telnet", "local", or whatever the sender wrote.
    QString protocol = QStringLiteral("ssh");
    bool useKey = false;
    std::optional<QString> autoCommand;
    bool inFleet = false;
    std::optional<QString> group;

    static ExportedConnection from(const SSHConnection &connection);

    friend bool operator==(const ExportedConnection &, const ExportedConnection &) = default;
};

class ConnectionSyncService {
public:
    // Local-machine connections are left out; the others keep their order.
    static QString exportConnectionsAsJson(const QList<SSHConnection> &connections);
    static QString exportConnectionsAsBase64(const QList<SSHConnection> &connections);
    // Throws SharingFormatError "Invalid JSON format: ..."; entries of protocol "local" are dropped.
    static QList<ExportedConnection> importConnectionsFromJson(const QString &text);
    // The text exactly as pasted (a blank or line break is an error). Throws SharingFormatError
    // "Invalid Base64 or JSON: ...".
    static QList<ExportedConnection> importConnectionsFromBase64(const QString &text);

    // A new, unsaved connection with a fresh id. The entry's auto command is taken only when
    // importAutoCommand is set.
    static SSHConnection toSSHConnection(const ExportedConnection &entry, bool importAutoCommand = false,
                                         const Clock &clock = Clock::system());

    // "user@host:port", as the import confirmation lists an entry.
    static QString address(const ExportedConnection &entry);

    // Epoch milliseconds, "_" and a counter of this run, so ids of one millisecond differ.
    static QString generateId(const Clock &clock = Clock::system());
};

}  // namespace qo
