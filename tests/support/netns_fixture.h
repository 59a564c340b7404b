#pragma once

// Two network namespaces joined by a veth pair, made by a test that runs as root: "near" holds
// 10.9.0.1/24 with a default route on its end, "far" holds 10.9.0.2/24 and any extra addresses
// asked for. A test runs part of itself inside "near" by starting its own binary again there
// (runInNear); servers go into "far" (startInFar). Nothing reaches the machine's own network. The
// namespaces go with the object.

#include "support/process_util.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QStringList>

#include <unistd.h>

#include <memory>
#include <vector>

namespace qo::test {

class NetnsPair {
public:
    static constexpr const char *kChildVariable = "QO_NETNS_CHILD";

    explicit NetnsPair(const QStringList &extraFarAddresses = {}) {
        if (::geteuid() != 0) {
            m_error = QStringLiteral("needs root");
            return;
        }
        const QString id = QString::number(::getpid());
        m_near = QStringLiteral("qo-near-") + id;
        m_far = QStringLiteral("qo-far-") + id;
        const QString vNear = QStringLiteral("qoN") + id;
        const QString vFar = QStringLiteral("qoF") + id;
        QList<QStringList> steps{
            {QStringLiteral("netns"), QStringLiteral("add"), m_near},
            {QStringLiteral("netns"), QStringLiteral("add"), m_far},
            {QStringLiteral("link"), QStringLiteral("add"), vNear, QStringLiteral("netns"), m_near,
             QStringLiteral("type"), QStringLiteral("veth"), QStringLiteral("peer"), QStringLiteral("name"), vFar,
             QStringLiteral("netns"), m_far},
            {QStringLiteral("-n"), m_near, QStringLiteral("addr"), QStringLiteral("add"), QStringLiteral("10.9.0.1/24"),
             QStringLiteral("brd"), QStringLiteral("+"), QStringLiteral("dev"), vNear},
            {QStringLiteral("-n"), m_far, QStringLiteral("addr"), QStringLiteral("add"), QStringLiteral("10.9.0.2/24"),
             QStringLiteral("brd"), QStringLiteral("+"), QStringLiteral("dev"), vFar},
            {QStringLiteral("-n"), m_near, QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("lo"),
             QStringLiteral("up")},
            {QStringLiteral("-n"), m_far, QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("lo"),
             QStringLiteral("up")},
            {QStringLiteral("-n"), m_near, QStringLiteral("link"), QStringLiteral("set"), vNear, QStringLiteral("up")},
            {QStringLiteral("-n"), m_far, QStringLiteral("link"), QStringLiteral("set"), vFar, QStringLiteral("up")},
            {QStringLiteral("-n"), m_near, QStringLiteral("route"), QStringLiteral("add"), QStringLiteral("default"),
             QStringLiteral("dev"), vNear},
        };
        for (const QString &address : extraFarAddresses) {
            steps.append({QStringLiteral("-n"), m_far, QStringLiteral("addr"), QStringLiteral("add"),
                          address + QStringLiteral("/24"), QStringLiteral("dev"), vFar});
        }
        for (const QStringList &step : steps) {
            const CommandResult r = runCommand(QStringLiteral("ip"), step);
            if (r.exitCode != 0) {
                m_error = QStringLiteral("ip %1: %2").arg(step.join(u' '), QString::fromUtf8(r.err));
                return;
            }
        }
        // `ip netns exec` lays /etc/netns/<name>/ over /etc: a resolver on the namespace's own
        // loopback, where nothing listens, makes every name lookup there fail at once instead of
        // waiting for servers that cannot be reached.
        m_etcDir = QStringLiteral("/etc/netns/") + m_near;
        QDir().mkpath(m_etcDir);
        writeFile(m_etcDir + QStringLiteral("/resolv.conf"), "nameserver 127.0.0.1\noptions timeout:1 attempts:1\n");
        m_ready = true;
    }
    ~NetnsPair() {
        for (auto &p : m_servers) stopServerProcess(p);
        if (!m_etcDir.isEmpty()) {
            QDir(m_etcDir).removeRecursively();
            QDir().rmdir(QStringLiteral("/etc/netns"));  // only when no other namespace keeps files there
        }
        if (!m_near.isEmpty())
            runCommand(QStringLiteral("ip"), {QStringLiteral("netns"), QStringLiteral("del"), m_near});
        if (!m_far.isEmpty()) runCommand(QStringLiteral("ip"), {QStringLiteral("netns"), QStringLiteral("del"), m_far});
    }
    NetnsPair(const NetnsPair &) = delete;
    NetnsPair &operator=(const NetnsPair &) = delete;

    bool isReady() const { return m_ready; }
    const QString &error() const { return m_error; }
    static bool isChild() { return qEnvironmentVariableIsSet(kChildVariable); }

    // Starts `program args` inside "far"; its standard output goes to the returned process.
    QProcess *startInFar(const QString &program, const QStringList &args) {
        auto process = std::make_unique<QProcess>();
        process->start(QStringLiteral("ip"),
                       QStringList{QStringLiteral("netns"), QStringLiteral("exec"), m_far, program} + args);
        process->waitForStarted(10000);
        m_servers.push_back(std::move(process));
        return m_servers.back().get();
    }

    // Runs one test of this binary inside "near"; its output and exit code.
    CommandResult runInNear(const QString &testName, int timeoutMs = 60000) const {
        qputenv(kChildVariable, "1");
        const CommandResult r =
            runCommand(QStringLiteral("ip"),
                       {QStringLiteral("netns"), QStringLiteral("exec"), m_near,
                        QCoreApplication::applicationFilePath(), QStringLiteral("--gtest_filter=") + testName},
                       {}, timeoutMs);
        qunsetenv(kChildVariable);
        return r;
    }

private:
    static void stopServerProcess(std::unique_ptr<QProcess> &p) {
        if (!p) return;
        p->kill();
        p->waitForFinished(5000);
        p.reset();
    }

    QString m_near;
    QString m_far;
    QString m_etcDir;
    bool m_ready = false;
    QString m_error;
    std::vector<std::unique_ptr<QProcess>> m_servers;
};

}  // namespace qo::test
