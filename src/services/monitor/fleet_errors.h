#pragma once

#include "l10n/app_localizations.h"
#include "models/records/known_host.h"
#include "platform/ssh/ssh_types.h"

#include <QString>

#include <exception>
#include <optional>
#include <stdexcept>

namespace qo {

// A background watch connection could not be used: not an SSH connection, a jump host that is
// missing, cyclic or down, or the session engine's failure text. `sshKind` is the SSH layer's kind
// of the failure when it gave one, so the failure is classified by it rather than by its words.
class FleetChannelException : public std::runtime_error {
public:
    explicit FleetChannelException(const QString &message, std::optional<SshErrorKind> sshKind = std::nullopt)
        : std::runtime_error(message.toStdString()), m_message(message), m_sshKind(sshKind) {}
    QString message() const { return m_message; }
    std::optional<SshErrorKind> sshKind() const { return m_sshKind; }

private:
    QString m_message;
    std::optional<SshErrorKind> m_sshKind;
};

// Watching met a host key that is not in Known hosts (`unknown`) or differs from the stored one
// (`mismatch`). Watching never accepts a key on its own, so this stops it until the user looks.
class FleetHostKeyException : public std::runtime_error {
public:
    FleetHostKeyException(HostKeyVerdict verdict, const QString &host, int port);
    HostKeyVerdict verdict() const { return m_verdict; }
    QString host() const { return m_host; }
    int port() const { return m_port; }
    QString message() const { return QString::fromStdString(what()); }

private:
    HostKeyVerdict m_verdict;
    QString m_host;
    int m_port;
};

enum class FleetErrorKind {
    unreachable,
    timedOut,
    unresolvedName,
    authFailed,
    hostKeyUnknown,
    hostKeyMismatch,
    hostKeyUnverified,
    unsupportedOs,
    unknown,
};

// "FleetErrorKind." and the member name.
QString fleetErrorKindText(FleetErrorKind kind);

// Why a watched host fails, as the fleet card and the monitor view tell it.
struct FleetErrorInfo {
    FleetErrorKind kind = FleetErrorKind::unknown;
    QString host;
    int port = 0;
    // Only the `unknown` kind carries one: the failure's first line, shortened.
    std::optional<QString> detail;

    // "FleetErrorInfo(FleetErrorKind.x, host:port, detail: ...)".
    QString toString() const;
    bool operator==(const FleetErrorInfo &) const = default;
};

// What a failure's type says about it, before its words are read: the SSH layer's kind, or the
// verdict of a host-key refusal.
struct FailureFacts {
    std::optional<SshErrorKind> sshKind;
    std::optional<HostKeyVerdict> hostKeyVerdict;

    bool empty() const { return !sshKind && !hostKeyVerdict; }
    bool operator==(const FailureFacts &) const = default;
};

// The facts of a thrown failure: SshError, FleetChannelException and FleetHostKeyException carry
// some; anything else none.
FailureFacts failureFactsOf(const std::exception_ptr &error);

// A thrown failure's text form: the message of our own exceptions, what() of any other standard
// exception, "Unknown error" for anything else.
QString failureTextOf(const std::exception_ptr &error);

// Classifies a failure by its facts first and then by the words of its first line (a failure text
// kept from an earlier run has only words). Never fails: what it does not recognise is `unknown` with
// the line, shortened to "…" and its last 40 characters, as detail.
FleetErrorInfo classifyFleetError(const std::optional<QString> &message, const QString &host, int port,
                                  const FailureFacts &facts = {});

// One line for a fleet card, a connection row or a tooltip.
QString fleetErrorMessage(const AppLocalizations &l, const FleetErrorInfo &info);
// The monitor view's explanation: longer for unknown and changed keys and an unknown system.
QString fleetErrorDetail(const AppLocalizations &l, const FleetErrorInfo &info);

}  // namespace qo
