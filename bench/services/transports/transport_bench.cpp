// SSH channel throughput over each transport, measured the same way: one exec channel streaming
// 128 MiB from the server, read as it comes. Each path's speed is reported as a share of direct TCP
// ("…_of_direct"); the aim for the proxy and WireGuard pumps is at least 0.8. "pump_only" carries a
// plain TCP connection through the pump, so the pump's own cost shows apart from the proxy's hop.
#include "platform/net/fd_stream.h"
#include "platform/net/http_proxy.h"
#include "platform/net/stream_pump.h"
#include "platform/ssh/ssh_client.h"
#include "services/wireguard/shared_wg_tunnels.h"
#include "services/wireguard/wg_uapi.h"

#include "support/launch_task.h"
#include "support/run_task.h"
#include "support/ssh_login.h"
#include "support/sshd_fixture.h"
#include "support/stats.h"
#include "support/tinyproxy_fixture.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QEventLoop>
#include <QPointer>
#include <QScopeGuard>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <memory>
#include <thread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using qo::bench::median;

using namespace std::chrono_literals;
using qo::test::runTask;

constexpr qint64 kBytes = 128LL * 1024 * 1024;

// A bare CONNECT relay: answers 200 and then moves bytes with splice(2), close to free. tinyproxy
// copies through small buffers in one process per connection and tops out near the speed of an SSH
// channel here, so a run through it measures tinyproxy; this one measures the pump.
class SpliceProxy {
public:
    SpliceProxy() {
        m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listen, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
        ::listen(m_listen, 8);
        socklen_t len = sizeof addr;
        ::getsockname(m_listen, reinterpret_cast<sockaddr *>(&addr), &len);
        m_port = ntohs(addr.sin_port);
        m_acceptor = std::thread([this] { acceptLoop(); });
    }
    ~SpliceProxy() {
        ::shutdown(m_listen, SHUT_RDWR);
        ::close(m_listen);
        m_acceptor.join();
        for (auto &t : m_relays) t.join();
    }
    quint16 port() const { return m_port; }

private:
    void acceptLoop() {
        for (;;) {
            const int client = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) return;
            QByteArray request;
            char c;
            while (!request.endsWith("\r\n\r\n") && ::read(client, &c, 1) == 1) request.append(c);
            // "CONNECT host:port HTTP/1.1"
            const QByteArray target = request.split(' ').value(1);
            const int colon = target.lastIndexOf(':');
            sockaddr_in addr{};
            addr.sin_family = AF_INET;
            addr.sin_port = htons(target.mid(colon + 1).toUShort());
            ::inet_pton(AF_INET, target.left(colon).constData(), &addr.sin_addr);
            const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (::connect(server, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
                ::close(server);
                ::close(client);
                continue;
            }
            const char reply[] = "HTTP/1.1 200 Connection established\r\n\r\n";
            ::write(client, reply, sizeof reply - 1);
            m_relays.emplace_back([client, server] { relay(client, server); });
            m_relays.emplace_back([client, server] {
                relay(server, client);
                ::close(client);
                ::close(server);
            });
        }
    }
    static void relay(int from, int to) {
        int pipeFds[2];
        if (::pipe2(pipeFds, O_CLOEXEC) != 0) return;
        for (;;) {
            const ssize_t n = ::splice(from, nullptr, pipeFds[1], nullptr, 1 << 20, SPLICE_F_MOVE);
            if (n <= 0) break;
            for (ssize_t left = n; left > 0;) {
                const ssize_t m = ::splice(pipeFds[0], nullptr, to, nullptr, static_cast<size_t>(left), SPLICE_F_MOVE);
                if (m <= 0) {
                    left = 0;
                    break;
                }
                left -= m;
            }
        }
        ::shutdown(to, SHUT_WR);
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
    }

    int m_listen = -1;
    quint16 m_port = 0;
    std::thread m_acceptor;
    std::vector<std::thread> m_relays;
};

struct Peers {
    qo::test::SshdFixture sshd;
    qo::test::TinyproxyFixture proxy;
    SpliceProxy relay;
    qo::SharedWgTunnels tunnels;
    QString wgConfig;
};

// Made on first use, and ended as the application object goes, so that the servers stop with the
// run while Qt is still there.
std::unique_ptr<Peers> g_peers;

Peers &peers() {
    if (!g_peers) {
        qputenv("WG_SHIM_DYLIB", QByteArray(QO_WG_TEST_SHIM));
        g_peers = std::make_unique<Peers>();
        qAddPostRoutine([] { g_peers.reset(); });
        Peers *made = g_peers.get();
        qo::WireGuardProfile profile;
        profile.peerPublicKey = QStringLiteral("//////////////////////////////////////////8=");
        profile.allowedIPs = {QStringLiteral("0.0.0.0/0")};
        made->wgConfig =
            qo::buildWireGuardUapi(profile, QStringLiteral("AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8="));
    }
    return *g_peers;
}

// Logs in over a transport's descriptor with the fixture's key.
std::unique_ptr<qo::SshClient> login(int fd) {
    Peers &p = peers();
    qo::SshConnectOptions options = qo::test::sshOptionsFor(p.sshd);
    options.fd = fd;
    auto client = std::make_unique<qo::SshClient>();
    runTask(client->connect(options, qo::test::acceptAnyHostKey()));
    runTask(client->authenticateKey(p.sshd.clientPrivateKey(), {}));
    return client;
}

QCoro::Task<qint64> drain(qo::SshClient &client) {
    auto opening = client.openExec(QStringLiteral("head -c %1 /dev/zero").arg(kBytes));
    auto channel = co_await std::move(opening);
    qint64 total = 0;
    for (;;) {
        auto waiting = channel->waitForReadyRead();
        const bool more = co_await std::move(waiting);
        total += channel->readAll().size();
        if (!more) break;
    }
    auto finishing = channel->waitForFinished();
    co_await std::move(finishing);
    co_return total;
}

// One SSH session over one transport, kept for the whole run.
struct Path {
    const char *name;
    std::unique_ptr<qo::SocketPairPump> pump;  // none for direct TCP
    std::unique_ptr<qo::SshClient> client;
    std::vector<double> seconds;
};

Path overProxy(const char *name, quint16 proxyPort, std::optional<QString> user, std::optional<QString> password) {
    Peers &p = peers();
    auto socket = runTask(qo::HttpProxySocket::connect(
        QStringLiteral("127.0.0.1"), proxyPort, QStringLiteral("127.0.0.1"), p.sshd.port(), user, password, 15s));
    auto pump = std::make_unique<qo::SocketPairPump>(std::move(socket), qo::SocketPairPump::Thread::own);
    auto client = login(pump->takeDescriptor());
    return Path{name, std::move(pump), std::move(client), {}};
}

// The pump alone: a plain TCP connection to sshd carried by the pump, with no proxy hop in between.
Path overPumpOnly() {
    Peers &p = peers();
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(p.sshd.port());
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
    auto pump =
        std::make_unique<qo::SocketPairPump>(std::make_unique<qo::FdStream>(fd), qo::SocketPairPump::Thread::own);
    auto client = login(pump->takeDescriptor());
    return Path{"pump_only", std::move(pump), std::move(client), {}};
}

// The task's value, or none when it did not finish in time (it is then left behind).
std::optional<qint64> finishWithin(QCoro::Task<qint64> task, std::chrono::milliseconds limit) {
    QEventLoop loop;
    // Wakes the loop below once the transfer ends, so the wait costs no CPU of its own. The loop may
    // be gone by then when the time ran out.
    auto state = qo::test::launchTask([](QCoro::Task<qint64> t, QPointer<QEventLoop> l) -> QCoro::Task<qint64> {
        const auto quit = qScopeGuard([l] {
            if (l) QMetaObject::invokeMethod(l, &QEventLoop::quit, Qt::QueuedConnection);
        });
        co_return co_await std::move(t);
    }(std::move(task), &loop));
    if (!state->done) {
        QTimer::singleShot(limit, &loop, &QEventLoop::quit);
        loop.exec();
    }
    if (!state->done) return std::nullopt;
    if (state->error) std::rethrow_exception(state->error);
    return state->value;
}

// The machine is shared with other work whose load comes and goes, so the paths take turns within
// each round and each ratio is the median of the rounds' own ratios: a busy moment slows all paths
// of its round alike instead of one path's whole run.
void BM_SshChannelThroughput(benchmark::State &state) {
    Peers &p = peers();
    if (!p.sshd.isRunning()) return state.SkipWithError("sshd did not start");
    if (!p.proxy.isRunning()) return state.SkipWithError("tinyproxy did not start");
    std::vector<Path> paths;
    paths.push_back(Path{"direct", nullptr, qo::test::loginWithKey(p.sshd), {}});
    paths.push_back(overPumpOnly());
    paths.push_back(overProxy("proxy_pump", p.relay.port(), std::nullopt, std::nullopt));
    auto stream = runTask(
        p.tunnels.openStream(QStringLiteral("bench"), p.wgConfig, QStringLiteral("127.0.0.1:%1").arg(p.sshd.port())));
    auto wgPump = std::make_unique<qo::SocketPairPump>(std::move(stream.socket), qo::SocketPairPump::Thread::own);
    auto wgClient = login(wgPump->takeDescriptor());
    paths.push_back(Path{"wireguard_pump", std::move(wgPump), std::move(wgClient), {}});
    // tinyproxy copies through small buffers in one process per connection and sets its own pace:
    // shown for reference, not part of the aim.
    paths.push_back(overProxy("tinyproxy", p.proxy.port(), p.proxy.user(), p.proxy.password()));

    qint64 moved = 0;
    for (auto _ : state) {
        for (Path &path : paths) {
            const auto start = std::chrono::steady_clock::now();
            const std::optional<qint64> finished = finishWithin(drain(*path.client), 120s);
            if (!finished) {
                // Ends the run with a message instead of aborting, so the servers still stop.
                state.SkipWithError((std::string(path.name) + ": no end of the channel within 120 s").c_str());
                return;
            }
            const qint64 got = *finished;
            path.seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
            if (got != kBytes) {
                state.SkipWithError(QStringLiteral("%1: short read, %2 of %3 bytes")
                                        .arg(QLatin1String(path.name))
                                        .arg(got)
                                        .arg(kBytes)
                                        .toUtf8()
                                        .constData());
                return;
            }
            moved += got;
        }
    }
    state.SetBytesProcessed(moved);
    const std::vector<double> &direct = paths[0].seconds;
    for (const Path &path : paths) {
        state.counters[std::string(path.name) + "_MBps"] = kBytes / median(path.seconds) / 1e6;
        if (&path == &paths[0]) continue;
        std::vector<double> ratios;
        for (size_t i = 0; i < direct.size(); ++i) ratios.push_back(direct[i] / path.seconds[i]);
        state.counters[std::string(path.name) + "_of_direct"] = median(ratios);
    }
    for (Path &path : paths) path.client->close();
    stream.release();
}
BENCHMARK(BM_SshChannelThroughput)->Unit(benchmark::kSecond)->Iterations(9);

}  // namespace
