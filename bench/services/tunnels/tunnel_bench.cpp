// iperf3 through a local forward of the tunnel runner and through OpenSSH's `ssh -L`, on the same
// sshd over loopback, client sending ("up") and server sending ("down"); "Gbit_s" is what iperf3's
// receiver counted. The aim for the runner is at least 0.9 of OpenSSH. "SlowReader" sends 2 GiB
// through a local forward to a reader that takes about 100 MB/s while the sender could go much
// faster, and samples this process's resident memory: it must stay flat. "Pairs" runs both
// forwards back to back in each iteration and gives the median ratio, the figure to go by on a
// machine whose speed varies.
#include "services/tunnels/tunnel_service.h"

#include "platform/ssh/ssh_client.h"

#include "services/tunnels/socket_peer.h"
#include "support/agreed_ciphers.h"
#include "support/net_util.h"
#include "support/process_usage.h"
#include "support/process_util.h"
#include "support/run_task.h"
#include "support/ssh_login.h"
#include "support/sshd_fixture.h"
#include "support/stats.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QEventLoop>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

using qo::bench::residentKib;

using qo::bench::median;

using namespace std::chrono_literals;
using namespace qo;
using namespace qo::test;

SshdFixture &server() {
    static SshdFixture sshd;
    return sshd;
}

bool listensNow(quint16 port) {
    return runCommand(QStringLiteral("ss"), {QStringLiteral("-Hltn"), QStringLiteral("sport = :%1").arg(port)})
        .out.contains(":" + QByteArray::number(port));
}

// One iperf3 server for the whole run.
quint16 iperfPort() {
    struct Server {
        QProcess process;
        ~Server() {
            process.kill();
            process.waitForFinished();
        }
    };
    static quint16 port = 0;
    static Server server;
    QProcess &process = server.process;
    if (port) return port;
    port = freeTcpPort();
    process.start(QStringLiteral("iperf3"),
                  {QStringLiteral("-s"), QStringLiteral("-B"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"),
                   QString::number(port)});
    if (!waitUntil([] { return listensNow(port); }, 10s)) qFatal("iperf3 did not start");
    return port;
}

// Whether any TCP connection to or from the iperf3 server is still there.
bool iperfConnected() {
    return !runCommand(QStringLiteral("ss"),
                       {QStringLiteral("-Htn"), QStringLiteral("( sport = :%1 or dport = :%1 )").arg(iperfPort())})
                .out.trimmed()
                .isEmpty();
}

// Runs the event loop, sleeping while there is nothing to do, until `sender` emits `signal` (at
// once when it is not running) or the time passes.
template <typename Signal>
void runLoopUntil(QProcess *sender, Signal signal, std::chrono::milliseconds timeout) {
    if (sender->state() == QProcess::NotRunning) return;
    QEventLoop loop;
    QTimer::singleShot(timeout, &loop, &QEventLoop::quit);
    QObject::connect(sender, signal, &loop, &QEventLoop::quit);
    if (sender->state() != QProcess::NotRunning) loop.exec();
}

void runLoopFor(std::chrono::milliseconds time) {
    QEventLoop loop;
    QTimer::singleShot(time, &loop, &QEventLoop::quit);
    loop.exec();
}

// Runs the iperf3 client against 127.0.0.1:port while the event loop (and so our tunnel) keeps
// running; gives the receiver's bits per second, or 0 on failure with iperf3's reason in `error`.
double iperfThrough(quint16 port, bool down, QString *error = nullptr) {
    // iperf3 serves one test at a time, and the last test's connections through a forward close a
    // moment after its client ended: a run started at once finds the server busy.
    waitUntil([] { return !iperfConnected(); }, 10s);
    QProcess client;
    QStringList args{QStringLiteral("-c"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"), QString::number(port),
                     QStringLiteral("-t"), QStringLiteral("5"), QStringLiteral("-J")};
    if (down) args << QStringLiteral("-R");
    client.start(QStringLiteral("iperf3"), args);
    // Sleeps in the event loop until iperf3 ends: the tunnel runs on this thread, and a loop that
    // kept polling would take its time.
    runLoopUntil(&client, &QProcess::finished, 60s);
    const QJsonObject result = QJsonDocument::fromJson(client.readAllStandardOutput()).object();
    if (error) *error = result.value("error").toString();
    return result.value("end").toObject().value("sum_received").toObject().value("bits_per_second").toDouble();
}

// The cipher and MAC the client whose software name starts with `client` agreed on, for the label.
std::string agreedBy(const QString &client) {
    for (const QString &line : qo::bench::agreedCiphers(server().log()).split(QLatin1Char('\n'))) {
        if (line.startsWith(client)) return line.toStdString();
    }
    return client.toStdString() + ": cipher not logged";
}

// The benchmark's iterations through 127.0.0.1:port; "Gbit_s" is their average.
void measure(benchmark::State &state, quint16 port, bool down) {
    double sum = 0;
    int runs = 0;
    for (auto _ : state) {
        QString error;
        const double bits = iperfThrough(port, down, &error);
        if (bits <= 0) {
            state.SkipWithError(("iperf3 failed: " + error).toStdString().c_str());
            break;
        }
        sum += bits;
        ++runs;
    }
    state.counters["Gbit_s"] = runs ? sum / runs / 1e9 : 0;
}

// A local forward of the tunnel runner to the iperf3 server, for as long as it lives.
class OurForward {
public:
    OurForward() : m_client(loginWithKey(server())) {
        Tunnel t;
        t.id = QStringLiteral("bench");
        t.name = t.id;
        t.type = TunnelType::local;
        t.localPort = 0;
        t.remoteHost = QStringLiteral("127.0.0.1");
        t.remotePort = iperfPort();
        runTask(m_service.start(t, m_client));
        const QString label = *m_service.endpointFor(t.id);
        m_port = quint16(label.mid(10, label.indexOf(QLatin1Char(' ')) - 10).toUInt());
    }
    ~OurForward() { runTask(m_service.stop(QStringLiteral("bench"))); }
    quint16 port() const { return m_port; }

private:
    std::shared_ptr<SshClient> m_client;
    TunnelService m_service;
    quint16 m_port = 0;
};

// `ssh -L` to the iperf3 server, for as long as it lives; port() is 0 when it did not start.
class OpenSshForward {
public:
    OpenSshForward() {
        SshdFixture &sshd = server();
        const quint16 port = freeTcpPort();
        m_ssh.start(QStringLiteral("ssh"),
                    {QStringLiteral("-F"), QStringLiteral("/dev/null"), QStringLiteral("-i"), sshd.clientKeyPath(),
                     QStringLiteral("-o"), QStringLiteral("IdentitiesOnly=yes"), QStringLiteral("-o"),
                     QStringLiteral("StrictHostKeyChecking=no"), QStringLiteral("-o"),
                     QStringLiteral("UserKnownHostsFile=/dev/null"), QStringLiteral("-o"), QStringLiteral("BatchMode=yes"),
                     QStringLiteral("-o"), QStringLiteral("LogLevel=ERROR"), QStringLiteral("-o"),
                     QStringLiteral("ExitOnForwardFailure=yes"), QStringLiteral("-N"), QStringLiteral("-L"),
                     QStringLiteral("%1:127.0.0.1:%2").arg(port).arg(iperfPort()), QStringLiteral("-p"),
                     QString::number(sshd.port()), sshd.user() + QStringLiteral("@127.0.0.1")});
        if (waitUntil([&] { return listensNow(port); }, 20s)) m_port = port;
    }
    ~OpenSshForward() {
        m_ssh.kill();
        m_ssh.waitForFinished();
    }
    quint16 port() const { return m_port; }

private:
    QProcess m_ssh;
    quint16 m_port = 0;
};

void ourForward(benchmark::State &state, bool down) {
    {
        OurForward forward;
        measure(state, forward.port(), down);
    }
    state.SetLabel(agreedBy(QStringLiteral("libssh")));
}

void openSshForward(benchmark::State &state, bool down) {
    OpenSshForward forward;
    if (!forward.port()) {
        state.SkipWithError("ssh -L did not start");
        return;
    }
    measure(state, forward.port(), down);
    state.SetLabel(agreedBy(QStringLiteral("OpenSSH")));
}

// This machine's speed swings within minutes, so each iteration runs iperf3 through both forwards
// back to back, in alternating order; "ratio" is the median of the iterations' ours / OpenSSH,
// the Gbit_s figures the medians of each.
void pairs(benchmark::State &state, bool down) {
    OurForward ours;
    OpenSshForward theirs;
    if (!theirs.port()) {
        state.SkipWithError("ssh -L did not start");
        return;
    }
    std::vector<double> oursBits;
    std::vector<double> theirBits;
    std::vector<double> ratios;
    int i = 0;
    for (auto _ : state) {
        QString error;
        double a = 0;
        double b = 0;
        if (i++ % 2 == 0) {
            a = iperfThrough(ours.port(), down, &error);
            b = iperfThrough(theirs.port(), down, &error);
        } else {
            b = iperfThrough(theirs.port(), down, &error);
            a = iperfThrough(ours.port(), down, &error);
        }
        if (a <= 0 || b <= 0) {
            state.SkipWithError(("iperf3 failed: " + error).toStdString().c_str());
            break;
        }
        oursBits.push_back(a);
        theirBits.push_back(b);
        ratios.push_back(a / b);
    }
    state.counters["ours_Gbit_s"] = median(oursBits) / 1e9;
    state.counters["openssh_Gbit_s"] = median(theirBits) / 1e9;
    state.counters["ratio"] = median(ratios);
    state.counters["ratio_min"] = ratios.empty() ? 0 : *std::min_element(ratios.begin(), ratios.end());
    state.counters["ratio_max"] = ratios.empty() ? 0 : *std::max_element(ratios.begin(), ratios.end());
}

void BM_SlowReader_Rss(benchmark::State &state) {
    constexpr qint64 kTotal = 2ll * 1024 * 1024 * 1024;
    std::shared_ptr<SshClient> client(loginWithKey(server()));
    TunnelService service;
    for (auto _ : state) {
        const QByteArray chunk = pattern(256 * 1024, 7);
        ScriptedServer source([&](int fd) {
            for (qint64 sent = 0; sent < kTotal; sent += chunk.size()) {
                if (!sendAll(fd, chunk)) return;
            }
        });
        Tunnel t;
        t.id = QStringLiteral("slow");
        t.name = t.id;
        t.localPort = 0;
        t.remoteHost = QStringLiteral("127.0.0.1");
        t.remotePort = source.port();
        runTask(service.start(t, client));
        const QString label = *service.endpointFor(t.id);
        const quint16 port = quint16(label.mid(10, label.indexOf(QLatin1Char(' ')) - 10).toUInt());
        std::atomic<qint64> received{0};
        ScriptedClient reader(port, [&](int fd) {
            // About 100 MB/s: 256 KiB, then a pause.
            char buffer[256 * 1024];
            for (;;) {
                qsizetype got = 0;
                while (got < qsizetype(sizeof buffer)) {
                    const ssize_t n = ::recv(fd, buffer + got, sizeof buffer - size_t(got), 0);
                    if (n <= 0) return;
                    got += n;
                    received += n;
                }
                std::this_thread::sleep_for(2500us);
            }
        });
        const qint64 start = residentKib();
        qint64 peak = start;
        // Resident memory after a quarter, a half and three quarters of the bytes arrived.
        qint64 at[3] = {0, 0, 0};
        while (!reader.done()) {
            runLoopFor(250ms);
            peak = std::max(peak, residentKib());
            for (int i = 0; i < 3; ++i) {
                if (!at[i] && received >= kTotal / 4 * (i + 1)) at[i] = residentKib();
            }
        }
        const qint64 end = residentKib();
        state.counters["GiB"] = double(received) / (1024.0 * 1024 * 1024);
        state.counters["rss_start_MiB"] = double(start) / 1024;
        state.counters["rss_q1_MiB"] = double(at[0]) / 1024;
        state.counters["rss_q2_MiB"] = double(at[1]) / 1024;
        state.counters["rss_q3_MiB"] = double(at[2]) / 1024;
        state.counters["rss_peak_MiB"] = double(peak) / 1024;
        state.counters["rss_end_MiB"] = double(end) / 1024;
        runTask(service.stop(t.id));
        if (received != kTotal) state.SkipWithError("not everything arrived");
    }
}

void BM_Iperf3Up_Quillorbit(benchmark::State &state) { ourForward(state, false); }
void BM_Iperf3Up_OpenSsh(benchmark::State &state) { openSshForward(state, false); }
void BM_Iperf3Down_Quillorbit(benchmark::State &state) { ourForward(state, true); }
void BM_Iperf3Down_OpenSsh(benchmark::State &state) { openSshForward(state, true); }
void BM_Iperf3Up_Pairs(benchmark::State &state) { pairs(state, false); }
void BM_Iperf3Down_Pairs(benchmark::State &state) { pairs(state, true); }

BENCHMARK(BM_Iperf3Up_Quillorbit)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Iperf3Up_OpenSsh)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Iperf3Down_Quillorbit)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Iperf3Down_OpenSsh)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Iperf3Up_Pairs)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Iperf3Down_Pairs)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SlowReader_Rss)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
