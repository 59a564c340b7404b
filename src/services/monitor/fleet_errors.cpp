#include "services/monitor/fleet_errors.h"

#include <QRegularExpression>

#include <initializer_list>

namespace qo {

namespace {

std::string hostKeyText(HostKeyVerdict verdict, const QString &host, int port) {
    const QString where = host + QLatin1Char(':') + QString::number(port);
    const QString text =
        verdict == HostKeyVerdict::mismatch
            ? QStringLiteral("Host key MISMATCH for ") + where +
                  QStringLiteral(" — the key the server presents is not the one stored in Known hosts. Refusing to connect.")
            : QStringLiteral("Unknown host key for ") + where +
                  QStringLiteral(" — it is not in Known hosts, and watching never accepts a new key on its own. "
                                 "Refusing to connect.");
    return text.toStdString();
}

bool containsAny(const QString &lower, std::initializer_list<const char *> words) {
    for (const char *w : words) {
        if (lower.contains(QLatin1String(w))) return true;
    }
    return false;
}

FleetErrorKind hostKeyKindFromWords(const QString &lower) {
    if (containsAny(lower, {"mismatch", "has changed"})) return FleetErrorKind::hostKeyMismatch;
    if (containsAny(lower, {"unknown host key", "unknown", "not in known hosts"})) return FleetErrorKind::hostKeyUnknown;
    return FleetErrorKind::hostKeyUnverified;
}

const std::initializer_list<const char *> kAuthWords = {"authentication", "auth fail",  "sshauth",
                                                        "permission denied", "publickey", "passphrase"};
// "cannot resolve" is our own SSH layer's wording of a failed lookup.
const std::initializer_list<const char *> kLookupWords = {
    "failed host lookup", "nodename nor servname", "name or service not known", "no address associated with hostname",
    "temporary failure in name resolution", "cannot resolve"};
const std::initializer_list<const char *> kTimeoutWords = {"timed out", "timeout"};
const std::initializer_list<const char *> kUnreachableWords = {
    "connection refused", "connection failed", "no route to host", "network is unreachable",
    "host is down",       "connection reset",  "socketexception"};

// A name-resolution failure reports the name the text quotes after "lookup: ", when it quotes one.
QString lookedUpHost(const QString &line, const QString &host) {
    static const QRegularExpression quoted(QStringLiteral("lookup: '([^']+)'"));
    const QRegularExpressionMatch m = quoted.match(line);
    return m.hasMatch() ? m.captured(1) : host;
}

// The network groups only: a lookup, a time-out or an unreachable host; none when no word matches.
std::optional<FleetErrorInfo> networkFromWords(const QString &line, const QString &lower, const QString &host, int port) {
    if (containsAny(lower, kLookupWords)) return FleetErrorInfo{FleetErrorKind::unresolvedName, lookedUpHost(line, host), port, {}};
    if (containsAny(lower, kTimeoutWords)) return FleetErrorInfo{FleetErrorKind::timedOut, host, port, {}};
    if (containsAny(lower, kUnreachableWords)) return FleetErrorInfo{FleetErrorKind::unreachable, host, port, {}};
    return std::nullopt;
}

}  // namespace

FleetHostKeyException::FleetHostKeyException(HostKeyVerdict verdict, const QString &host, int port)
    : std::runtime_error(hostKeyText(verdict, host, port)), m_verdict(verdict), m_host(host), m_port(port) {}

QString fleetErrorKindText(FleetErrorKind kind) {
    static const char *const names[] = {"unreachable",     "timedOut",          "unresolvedName",
                                        "authFailed",      "hostKeyUnknown",    "hostKeyMismatch",
                                        "hostKeyUnverified", "unsupportedOs",   "unknown"};
    return QStringLiteral("FleetErrorKind.") + QLatin1String(names[static_cast<int>(kind)]);
}

QString FleetErrorInfo::toString() const {
    return QStringLiteral("FleetErrorInfo(") + fleetErrorKindText(kind) + QStringLiteral(", ") + host +
           QLatin1Char(':') + QString::number(port) + QStringLiteral(", detail: ") +
           (detail ? *detail : QStringLiteral("null")) + QLatin1Char(')');
}

FailureFacts failureFactsOf(const std::exception_ptr &error) {
    if (!error) return {};
    try {
        std::rethrow_exception(error);
    } catch (const FleetHostKeyException &e) {
        return FailureFacts{std::nullopt, e.verdict()};
    } catch (const FleetChannelException &e) {
        return FailureFacts{e.sshKind(), std::nullopt};
    } catch (const SshError &e) {
        return FailureFacts{e.kind(), std::nullopt};
    } catch (...) {
    }
    return {};
}

QString failureTextOf(const std::exception_ptr &error) {
    if (!error) return {};
    try {
        std::rethrow_exception(error);
    } catch (const SshError &e) {
        return e.message();
    } catch (const FleetChannelException &e) {
        return e.message();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
    }
    return QStringLiteral("Unknown error");
}

FleetErrorInfo classifyFleetError(const std::optional<QString> &message, const QString &host, int port,
                                  const FailureFacts &facts) {
    QString line = message.value_or(QString()).trimmed();
    const qsizetype feed = line.indexOf(QLatin1Char('\n'));
    if (feed >= 0) line = line.left(feed);
    line = line.trimmed();
    const QString lower = line.toLower();

    // The type first: our SSH layer and the fleet's exceptions say what happened whatever their words.
    if (facts.hostKeyVerdict) {
        switch (*facts.hostKeyVerdict) {
        case HostKeyVerdict::mismatch: return {FleetErrorKind::hostKeyMismatch, host, port, {}};
        case HostKeyVerdict::unknown: return {FleetErrorKind::hostKeyUnknown, host, port, {}};
        case HostKeyVerdict::matches: return {FleetErrorKind::hostKeyUnverified, host, port, {}};
        }
    }
    if (facts.sshKind) {
        switch (*facts.sshKind) {
        case SshErrorKind::hostKeyRefused: return {hostKeyKindFromWords(lower), host, port, {}};
        case SshErrorKind::authDenied:
        case SshErrorKind::authCancelled:
        case SshErrorKind::keyInvalid:
        case SshErrorKind::keyDecryptFailed: return {FleetErrorKind::authFailed, host, port, {}};
        case SshErrorKind::timeout: return {FleetErrorKind::timedOut, host, port, {}};
        case SshErrorKind::transport:
        case SshErrorKind::disconnected:
            // The socket, the lookup or the key exchange: the words tell which; else the host is unreachable.
            if (auto network = networkFromWords(line, lower, host, port)) return *network;
            return {FleetErrorKind::unreachable, host, port, {}};
        case SshErrorKind::channelFailed:
        case SshErrorKind::forwardDenied:
        case SshErrorKind::sftp: break;
        }
    }

    if (line.isEmpty()) return {FleetErrorKind::unknown, host, port, {}};
    if (lower.contains(QLatin1String("unsupported remote system"))) return {FleetErrorKind::unsupportedOs, host, port, {}};
    if (containsAny(lower, {"hostkey", "host key"})) return {hostKeyKindFromWords(lower), host, port, {}};
    if (containsAny(lower, kAuthWords)) return {FleetErrorKind::authFailed, host, port, {}};
    if (auto network = networkFromWords(line, lower, host, port)) return *network;
    const QString detail = line.size() > 40 ? QStringLiteral("…") + line.right(40) : line;
    return {FleetErrorKind::unknown, host, port, detail};
}

QString fleetErrorMessage(const AppLocalizations &l, const FleetErrorInfo &info) {
    switch (info.kind) {
    case FleetErrorKind::unreachable: return l.fleetErrorUnreachable(info.host, info.port);
    case FleetErrorKind::timedOut: return l.fleetErrorTimeout(info.host, info.port);
    case FleetErrorKind::unresolvedName: return l.fleetErrorUnresolvedHost(info.host);
    case FleetErrorKind::authFailed: return l.fleetStateAuthFailed();
    case FleetErrorKind::hostKeyUnknown: return l.fleetErrorHostKeyUnknown();
    case FleetErrorKind::hostKeyMismatch: return l.fleetErrorHostKeyMismatch();
    case FleetErrorKind::hostKeyUnverified: return l.fleetErrorHostKey();
    case FleetErrorKind::unsupportedOs: return l.fleetErrorUnsupportedOs();
    case FleetErrorKind::unknown: break;
    }
    if (info.detail && !info.detail->isEmpty()) return l.fleetStateError() + QStringLiteral(" · ") + *info.detail;
    return l.fleetStateError();
}

QString fleetErrorDetail(const AppLocalizations &l, const FleetErrorInfo &info) {
    switch (info.kind) {
    case FleetErrorKind::hostKeyUnknown: return l.fleetErrorHostKeyUnknownDetail();
    case FleetErrorKind::hostKeyMismatch: return l.fleetErrorHostKeyMismatchDetail();
    case FleetErrorKind::unsupportedOs: return l.fleetErrorUnsupportedOsDetail();
    default: return fleetErrorMessage(l, info);
    }
}

}  // namespace qo
