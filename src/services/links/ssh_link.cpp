#include "services/links/ssh_link.h"

#include "core/clock.h"
#include "core/log.h"
#include "models/records/ssh_connection.h"

namespace qo {

namespace {

constexpr qint64 kRepeatWindowMs = 2000;

QString orNone(const std::optional<QString> &text) { return text ? *text : QStringLiteral("null"); }

}  // namespace

QString SshLinkTarget::toString() const {
    return QStringLiteral("SshLinkTarget(host: %1, user: %2, port: %3)")
        .arg(host, orNone(user), port ? QString::number(*port) : QStringLiteral("null"));
}

std::optional<SshLinkTarget> parseSshUri(const QUrl &link) {
    if (!link.isValid() || link.scheme().toLower() != QStringLiteral("ssh")) return std::nullopt;
    SshLinkTarget target;
    target.host = link.host(QUrl::FullyDecoded).trimmed();
    if (target.host.isEmpty()) return std::nullopt;
    // The user part up to its first colon; what follows (a password) is never used.
    const QString user = link.userName(QUrl::FullyDecoded).trimmed();
    if (!user.isEmpty()) target.user = user;
    const int port = link.port(-1);
    if (port != -1) {
        if (port < 1 || port > 65535) return std::nullopt;
        target.port = port;
    }
    return target;
}

std::optional<SshLinkTarget> parseSshUri(const QString &link) {
    return parseSshUri(QUrl(link.trimmed(), QUrl::StrictMode));
}

OsIntegration::OsIntegration(LinkSource source, OpenQuickConnect openQuickConnect, Clock &clock)
    : m_source(std::move(source)), m_openQuickConnect(std::move(openQuickConnect)), m_clock(clock) {}

void OsIntegration::start() {
    if (!m_source || m_subscription.isActive()) return;
    m_subscription = m_source([this](const QString &link) {
        try {
            handleUri(link);
        } catch (const std::exception &e) {
            debugLog(QStringLiteral("links"), QStringLiteral("link not handled: %1").arg(QString::fromUtf8(e.what())));
        }
    });
}

void OsIntegration::dispose() { m_subscription.cancel(); }

void OsIntegration::handleUri(const QString &link) {
    const qint64 now = m_clock.monotonicMs();
    if (m_lastLink == link && m_lastLinkAtMs && now - *m_lastLinkAtMs < kRepeatWindowMs) return;
    const std::optional<SshLinkTarget> target = parseSshUri(link);
    if (!target) return;
    m_lastLink = link;
    m_lastLinkAtMs = now;
    if (m_openQuickConnect) m_openQuickConnect(*target);
}

QCoro::Task<void> OsIntegration::syncQuickActions(const QList<SSHConnection> &, const AppLocalizations *) {
    co_return;
}

}  // namespace qo
