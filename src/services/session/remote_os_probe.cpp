#include "services/session/remote_os_probe.h"

#include "core/with_timeout.h"
#include "models/records/ssh_connection.h"

#include <QCoroFuture>
#include <QCoroTask>
#include <QRegularExpression>

namespace qo {

namespace {

bool containsAny(const QString &text, std::initializer_list<const char *> needles) {
    for (const char *needle : needles) {
        if (text.contains(QLatin1String(needle))) return true;
    }
    return false;
}

}  // namespace

RemoteOs classifyRemoteOsOutput(const QString &text) {
    const QString t = text.trimmed().toLower();
    if (t.isEmpty()) return RemoteOs::windows;
    if (containsAny(t, {"linux", "darwin", "freebsd", "openbsd", "netbsd", "dragonfly", "sunos", "aix", "mingw", "msys",
                        "cygwin"})) {
        return RemoteOs::posix;
    }
    if (containsAny(t, {"not recognized", "no se reconoce", "commandnotfound", "categoryinfo", "cmdlet", "powershell"})) {
        return RemoteOs::windows;
    }
    static const QRegularExpression kShellComplaint(QStringLiteral("(?:^|[\\s/])(?:bash|zsh|ksh|dash|ash|fish|sh)\\s*:"));
    if (t.contains(QLatin1String("command not found")) || kShellComplaint.match(t).hasMatch()) return RemoteOs::posix;
    return RemoteOs::unknown;
}

RemoteOsProbe::RemoteOsProbe(std::chrono::milliseconds timeout, Clock &clock) : m_timeout(timeout), m_clock(clock) {}

RemoteOsProbe::~RemoteOsProbe() { *m_alive = false; }

QString RemoteOsProbe::routeKey(const SSHConnection &c) {
    auto isSet = [](const std::optional<QString> &text) { return text && !text->isEmpty(); };
    // Each part is tagged and its free text quoted, so no two routes give the same key.
    auto quoted = [](const QString &text) {
        return QLatin1Char('"') + QString(text).replace(QLatin1Char('\\'), QLatin1String("\\\\"))
                                      .replace(QLatin1Char('"'), QLatin1String("\\\"")) +
               QLatin1Char('"');
    };
    QString key = QStringLiteral("ssh ") + quoted(c.username) + QLatin1Char(' ') + quoted(hostAndPort(c));
    if (isSet(c.proxyJumpId)) key += QStringLiteral(" jump ") + quoted(*c.proxyJumpId);
    if (isSet(c.wireguardProfileId)) {
        key += QStringLiteral(" wg ") + quoted(*c.wireguardProfileId);
    } else if (c.wireguardProfile) {
        key += QStringLiteral(" wg-inline ") + quoted(c.id);
    }
    if (isSet(c.httpProxyHost)) {
        key += QStringLiteral(" proxy ") + quoted(c.httpProxyUser.value_or(QString())) + QLatin1Char(' ') +
               quoted(hostAndPort(*c.httpProxyHost, c.httpProxyPort.value_or(8080)));
    }
    return key;
}

QCoro::Task<RemoteOs> RemoteOsProbe::detect(QString key, RemoteCommandRunner run) {
    Pending pending = m_cache.value(key);
    if (!pending) {
        pending = std::make_shared<QPromise<RemoteOs>>();
        pending->start();
        // In the cache before it runs, so that callers arriving meanwhile share it.
        m_cache.insert(key, pending);
        probe(this, m_alive, key, std::move(run), pending);
    }
    QFuture<RemoteOs> future = pending->future();
    co_return co_await future;
}

QCoro::Task<void> RemoteOsProbe::probe(RemoteOsProbe *self, std::shared_ptr<bool> alive, QString key,
                                       RemoteCommandRunner run, Pending pending) {
    RemoteOs os = RemoteOs::unknown;
    try {
        auto running = run(QStringLiteral("uname -s"));
        auto bounded = withTimeout(self->m_clock, self->m_timeout, std::move(running));
        const std::optional<QString> output = co_await std::move(bounded);
        if (output) os = classifyRemoteOsOutput(*output);
    } catch (...) {
        os = RemoteOs::unknown;
    }
    // An unknown answer is not kept: the next caller asks again.
    if (os == RemoteOs::unknown && *alive && self->m_cache.value(key) == pending) self->m_cache.remove(key);
    pending->addResult(os);
    pending->finish();
}

QCoro::Task<RemoteOs> RemoteOsProbe::detectOn(SshClient *client, QString key) {
    return detect(std::move(key), sshExecRunner(client));
}

}  // namespace qo
