#pragma once

#include "core/clock.h"
#include "models/records/known_host.h"
#include "models/records/ssh_connection.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace QCoro {
template <typename T>
class Task;
}

namespace qo {

class LocalHostKeyPolicy;
class StorageService;
struct TerminalMessages;

// Checks presented host keys against the known hosts the storage service keeps: trust on first use
// after a prompt, a changed key is refused. It keeps no state of its own.
class HostKeyVerifier {
public:
    explicit HostKeyVerifier(StorageService &storage, Clock &clock = Clock::system());

    // "MD5:" and the digest bytes as lower-case hex pairs joined by ":".
    static QString formatMd5(const QByteArray &digest);

    // Unknown without an entry for host and port, matches when the stored fingerprint equals the
    // presented one (the key type is not compared), else mismatch.
    HostKeyEvaluation evaluate(const QString &host, const QString &keyType, qint64 port,
                               const QByteArray &digest) const;
    // Stores the key for host and port; the first sighting of an earlier entry is kept.
    QCoro::Task<void> trust(QString fingerprint, QString host, QString keyType, qint64 port);
    // Stamps the entry as seen now.
    QCoro::Task<void> recordSeen(KnownHost known);

private:
    StorageService &m_storage;
    Clock &m_clock;
};

// Asked to trust an unknown host key; true trusts it.
using HostKeyPrompter = std::function<QCoro::Task<bool>(HostKeyEvaluation evaluation)>;

// What a host-key decision for one session may touch: the session's terminal, its refusal verdict
// and the journal hook. The SSH service fills it from the session record.
struct HostKeyDecisionContext {
    SSHConnection connection;
    std::function<void(const QString &text)> write;
    std::function<void(HostKeyVerdict verdict)> setRefusal;
    // Accepted new keys (unknown) and refused changed keys (mismatch); may be empty.
    std::function<void(HostKeyVerdict verdict, const HostKeyEvaluation &evaluation)> onHostKeyEvent;
    // Without one, unknown keys are refused.
    HostKeyPrompter prompter;
    // Used for the direct loopback connection to the local Mac when set.
    LocalHostKeyPolicy *localPolicy = nullptr;
    // True once nobody wants the connection any more (the tab was closed): the key is then refused
    // without a line, a prompt or a stored change.
    std::function<bool()> cancelled;
};

// The answer to the SSH client's host-key question for one session: true accepts. Storage failures
// while trusting or stamping pass on as failures (the client then refuses the key).
// sha256Fingerprint is only shown to the user ("SHA256:..."); the MD5 digest decides.
QCoro::Task<bool> decideHostKey(HostKeyDecisionContext context, HostKeyVerifier &verifier,
                                const TerminalMessages &messages, QString keyType, QByteArray digest,
                                QString sha256Fingerprint = {});

}  // namespace qo
