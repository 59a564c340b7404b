#include "services/session/host_key_verifier.h"

#include "platform/ssh/ssh_types.h"

#include "services/session/local_host_key_policy.h"
#include "services/session/terminal_messages.h"
#include "services/storage/storage_service.h"

#include <QCoroTask>

namespace qo {

namespace {

const QString kCrLf = QStringLiteral("\r\n");

bool isCancelled(const HostKeyDecisionContext &context) { return context.cancelled && context.cancelled(); }

// The prompter's answer; no prompter, or a prompt that breaks down, is no consent.
QCoro::Task<bool> askToTrust(const HostKeyDecisionContext &context, HostKeyEvaluation evaluation) {
    if (!context.prompter) co_return false;
    try {
        auto asking = context.prompter(std::move(evaluation));
        co_return co_await std::move(asking);
    } catch (...) {
        co_return false;
    }
}

// An evaluation of the own Mac's key: never a stored known host; the own-Mac flag marks the first-use
// prompt only.
HostKeyEvaluation localMacEvaluation(HostKeyVerdict verdict, const SSHConnection &c, const QString &keyType,
                                     const QString &presented) {
    HostKeyEvaluation evaluation;
    evaluation.verdict = verdict;
    evaluation.host = c.host;
    evaluation.port = c.port;
    evaluation.keyType = keyType;
    evaluation.fingerprint = presented;
    evaluation.isLocalMac = verdict == HostKeyVerdict::unknown;
    return evaluation;
}

// The own Mac over loopback: its system keys or the pinned fingerprint decide, never the known hosts.
QCoro::Task<bool> decideLocalMacHostKey(HostKeyDecisionContext context, const TerminalMessages &messages,
                                        QString keyType, QByteArray digest) {
    LocalHostKeyPolicy &policy = *context.localPolicy;
    auto checking = policy.check(digest);
    const LocalHostKeyCheck check = co_await std::move(checking);
    const SSHConnection &c = context.connection;
    switch (check.outcome) {
    case LocalHostKeyOutcome::systemKeyMatch:
    case LocalHostKeyOutcome::pinnedMatch:
        co_return true;
    case LocalHostKeyOutcome::firstUse: {
        const HostKeyEvaluation evaluation = localMacEvaluation(HostKeyVerdict::unknown, c, keyType, check.presented);
        auto asking = askToTrust(context, evaluation);
        const bool trusted = co_await std::move(asking);
        if (isCancelled(context)) co_return false;
        if (trusted) {
            auto pinning = policy.pin(check.presented);
            co_await std::move(pinning);
            context.write(QStringLiteral("[Pinned this Mac's SSH host key: ") + check.presented + QLatin1Char(']') +
                          kCrLf);
            if (context.onHostKeyEvent) context.onHostKeyEvent(HostKeyVerdict::unknown, evaluation);
            co_return true;
        }
        context.setRefusal(HostKeyVerdict::unknown);
        context.write(kCrLf + QStringLiteral("[This Mac's SSH host key was not confirmed: ") + check.presented +
                      QLatin1Char(']') + kCrLf + QStringLiteral("[Connection refused. Your password was not sent.]") +
                      kCrLf);
        co_return false;
    }
    case LocalHostKeyOutcome::systemKeyMismatch:
    case LocalHostKeyOutcome::pinnedMismatch: {
        const bool system = check.outcome == LocalHostKeyOutcome::systemKeyMismatch;
        context.setRefusal(HostKeyVerdict::mismatch);
        const QString expectation =
            system ? QStringLiteral(
                         "[Expected: one of this Mac's host keys (/etc/ssh). Another program may be listening on port 22.]")
                   : QStringLiteral("[Pinned:  ") + check.pinned.value_or(QString()) + QLatin1Char(']');
        const QString hint = system ? messages.localMacSystemKeyMismatch : messages.localMacPinnedKeyMismatch;
        context.write(kCrLf + QStringLiteral("[!! Host key MISMATCH for ") + hostAndPort(c) + QLatin1Char(']') + kCrLf +
                      expectation + kCrLf + QStringLiteral("[Server:  ") + check.presented + QLatin1Char(']') + kCrLf +
                      QStringLiteral("[Refusing to connect. Your password was not sent. ") + hint + QLatin1Char(']') +
                      kCrLf);
        if (context.onHostKeyEvent) {
            context.onHostKeyEvent(HostKeyVerdict::mismatch,
                                   localMacEvaluation(HostKeyVerdict::mismatch, c, keyType, check.presented));
        }
        co_return false;
    }
    }
    co_return false;
}

}  // namespace

HostKeyVerifier::HostKeyVerifier(StorageService &storage, Clock &clock) : m_storage(storage), m_clock(clock) {}

QString HostKeyVerifier::formatMd5(const QByteArray &digest) { return sshMd5DigestText(digest); }

HostKeyEvaluation HostKeyVerifier::evaluate(const QString &host, const QString &keyType, qint64 port,
                                            const QByteArray &digest) const {
    HostKeyEvaluation evaluation;
    evaluation.host = host;
    evaluation.port = port;
    evaluation.keyType = keyType;
    evaluation.fingerprint = formatMd5(digest);
    evaluation.known = m_storage.getKnownHost(host, port);
    if (!evaluation.known) {
        evaluation.verdict = HostKeyVerdict::unknown;
    } else if (evaluation.known->fingerprint == evaluation.fingerprint) {
        evaluation.verdict = HostKeyVerdict::matches;
    } else {
        evaluation.verdict = HostKeyVerdict::mismatch;
    }
    return evaluation;
}

QCoro::Task<void> HostKeyVerifier::trust(QString fingerprint, QString host, QString keyType, qint64 port) {
    const DateTime now = m_clock.nowLocal();
    const std::optional<KnownHost> existing = m_storage.getKnownHost(host, port);
    KnownHost known;
    known.host = host;
    known.port = port;
    known.hostKeyType = keyType;
    known.fingerprint = fingerprint;
    known.firstSeen = existing ? existing->firstSeen : now;
    known.lastSeen = now;
    auto storing = m_storage.saveKnownHost(known);
    co_await std::move(storing);
}

QCoro::Task<void> HostKeyVerifier::recordSeen(KnownHost known) {
    known.lastSeen = m_clock.nowLocal();
    auto storing = m_storage.saveKnownHost(known);
    co_await std::move(storing);
}

QCoro::Task<bool> decideHostKey(HostKeyDecisionContext context, HostKeyVerifier &verifier,
                                const TerminalMessages &messages, QString keyType, QByteArray digest,
                                QString sha256Fingerprint) {
    if (isCancelled(context)) co_return false;
    const SSHConnection &c = context.connection;
    if (context.localPolicy && isDirectLocalMacLoopback(c)) {
        auto deciding = decideLocalMacHostKey(std::move(context), messages, keyType, digest);
        co_return co_await std::move(deciding);
    }
    HostKeyEvaluation evaluation = verifier.evaluate(c.host, keyType, c.port, digest);
    evaluation.sha256Fingerprint = std::move(sha256Fingerprint);
    switch (evaluation.verdict) {
    case HostKeyVerdict::matches:
    {
        auto stamping = verifier.recordSeen(*evaluation.known);
        co_await std::move(stamping);
        co_return true;
    }
    case HostKeyVerdict::unknown: {
        if (!context.prompter) {
            context.setRefusal(HostKeyVerdict::unknown);
            context.write(kCrLf + QStringLiteral("[Unknown host key. Connection refused (no prompter).]") + kCrLf);
            co_return false;
        }
        auto asking = askToTrust(context, evaluation);
        const bool trusted = co_await std::move(asking);
        if (isCancelled(context)) co_return false;
        if (!trusted) {
            context.setRefusal(HostKeyVerdict::unknown);
            context.write(kCrLf + QStringLiteral("[User declined the host key. Connection refused.]") + kCrLf);
            co_return false;
        }
        auto storing = verifier.trust(evaluation.fingerprint, c.host, keyType, c.port);
        co_await std::move(storing);
        if (context.onHostKeyEvent) context.onHostKeyEvent(HostKeyVerdict::unknown, evaluation);
        co_return true;
    }
    case HostKeyVerdict::mismatch:
        context.setRefusal(HostKeyVerdict::mismatch);
        context.write(kCrLf + QStringLiteral("[!! Host key MISMATCH for ") + hostAndPort(c) + QLatin1Char(']') + kCrLf +
                      QStringLiteral("[Stored:  ") + evaluation.known->fingerprint + QLatin1Char(']') + kCrLf +
                      QStringLiteral("[Server:  ") + evaluation.fingerprint + QLatin1Char(']') + kCrLf +
                      QStringLiteral("[Refusing to connect. If the server was rebuilt on purpose, remove the entry "
                                     "from Known Hosts and try again.]") +
                      kCrLf);
        if (context.onHostKeyEvent) context.onHostKeyEvent(HostKeyVerdict::mismatch, evaluation);
        co_return false;
    }
    co_return false;
}

}  // namespace qo
