// Our iperf3 client and iperf3's own client (`iperf3 -c`) side by side against one iperf3 server on
// loopback: TCP up and down with 1 and 4 streams ("ratio" is ours over iperf3's, the aim is at least
// 0.9), UDP paced at 10 and 100 Mbit/s ("off_pct": how far our rate is from the target, the aim is
// within 2 %) and at 1 Gbit/s against `iperf3 -u -b 1G`. "late_ms" is the worst lateness of a sample
// tick, measured as the largest gap between two samples beyond 1 s.
// Then the port scanner against `nmap -sT -Pn -n --max-parallelism 50` over 1-65535 of 127.0.0.1
// with five listeners (the aim: at most 1.5 times nmap's time, all five found, at most 50 sockets),
// and last, in a network namespace of its own, 1,000 ports of an address that never answers
// (about 16 s: 1000 / 50 × 0.8 s).
#include "services/network_tools/iperf3_client.h"
#include "services/network_tools/port_scanner.h"

#include "support/iperf3_fixture.h"
#include "support/process_util.h"
#include "support/silent_network.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>

namespace {

using namespace std::chrono_literals;
using namespace qo;

constexpr int kSeconds = 4;

test::Iperf3Fixture &server() {
    static test::Iperf3Fixture fixture;
    return fixture;
}

struct Outcome {
    double mbps = 0;
    double lateMs = 0;
    QString error;
};

// Runs our client to its end; the rate is what this side counted over the run's own time.
Outcome runOnce(Iperf3Protocol protocol, Iperf3Direction direction, int parallel, qint64 bitrate) {
    Iperf3Config config;
    config.host = QStringLiteral("127.0.0.1");
    config.port = server().port();
    config.duration = std::chrono::seconds(kSeconds);
    config.parallel = parallel;
    config.protocol = protocol;
    config.direction = direction;
    config.bitrate = bitrate;
    Iperf3Client client(config);
    Outcome out;
    std::optional<Iperf3Sample> final;
    QEventLoop loop;
    QElapsedTimer clock;
    clock.start();
    qint64 previousAt = -1;
    client.run(
        [&](const Iperf3Sample &s) {
            if (s.isFinal) {
                final = s;
                return;
            }
            const qint64 now = clock.elapsed();
            if (previousAt >= 0) out.lateMs = std::max(out.lateMs, static_cast<double>(now - previousAt - 1000));
            previousAt = now;
        },
        [&](const QString &e) { out.error = e; }, [&] { loop.quit(); });
    QTimer::singleShot(60s, &loop, &QEventLoop::quit);
    loop.exec();
    if (final && final->elapsed.count() > 0) {
        const qint64 bytes = direction == Iperf3Direction::down ? final->bytesReceived : final->bytesSent;
        out.mbps = static_cast<double>(bytes) * 8 / (static_cast<double>(final->elapsed.count()) / 1e6) / 1e6;
    }
    return out;
}

// The server takes one test at a time and refuses the next until it has cleaned up the last one.
Outcome runOurs(Iperf3Protocol protocol, Iperf3Direction direction, int parallel, qint64 bitrate) {
    Outcome out;
    for (int attempt = 0; attempt < 5; ++attempt) {
        out = runOnce(protocol, direction, parallel, bitrate);
        if (!out.error.contains(QStringLiteral("denied access"))) break;
        QEventLoop pause;
        QTimer::singleShot(1s, &pause, &QEventLoop::quit);
        pause.exec();
    }
    return out;
}

// iperf3's own client; the rate its receiver counted (TCP) or its sender sent (UDP).
double runReference(const QStringList &extra, bool udp) {
    QStringList args{
        QStringLiteral("-c"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"), QString::number(server().port()),
        QStringLiteral("-t"), QString::number(kSeconds),   QStringLiteral("-J")};
    args += extra;
    const test::CommandResult r = test::runCommand(QStringLiteral("iperf3"), args, {}, 60000);
    const QJsonObject end = QJsonDocument::fromJson(r.out).object().value(QStringLiteral("end")).toObject();
    const QJsonObject sum = end.value(udp ? QStringLiteral("sum") : QStringLiteral("sum_received")).toObject();
    return sum.value(QStringLiteral("bits_per_second")).toDouble() / 1e6;
}

void tcp(benchmark::State &state, Iperf3Direction direction) {
    const int parallel = static_cast<int>(state.range(0));
    Outcome ours;
    double reference = 0;
    for (auto _ : state) {
        ours = runOurs(Iperf3Protocol::tcp, direction, parallel, 0);
        QStringList extra{QStringLiteral("-P"), QString::number(parallel)};
        if (direction == Iperf3Direction::down) extra.append(QStringLiteral("-R"));
        reference = runReference(extra, false);
    }
    if (!ours.error.isEmpty()) state.SkipWithError(ours.error.toStdString().c_str());
    state.counters["ours_Gbit_s"] = ours.mbps / 1000;
    state.counters["iperf3_Gbit_s"] = reference / 1000;
    state.counters["ratio"] = reference > 0 ? ours.mbps / reference : 0;
    state.counters["late_ms"] = ours.lateMs;
}

void BM_Iperf3TcpUp(benchmark::State &state) { tcp(state, Iperf3Direction::up); }
void BM_Iperf3TcpDown(benchmark::State &state) { tcp(state, Iperf3Direction::down); }
BENCHMARK(BM_Iperf3TcpUp)->Arg(1)->Arg(4)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_Iperf3TcpDown)->Arg(1)->Arg(4)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_Iperf3UdpPaced(benchmark::State &state) {
    const qint64 target = state.range(0);
    Outcome ours;
    for (auto _ : state) ours = runOurs(Iperf3Protocol::udp, Iperf3Direction::up, 1, target);
    if (!ours.error.isEmpty()) state.SkipWithError(ours.error.toStdString().c_str());
    state.counters["ours_Mbit_s"] = ours.mbps;
    state.counters["off_pct"] =
        (ours.mbps - static_cast<double>(target) / 1e6) / (static_cast<double>(target) / 1e6) * 100;
    state.counters["late_ms"] = ours.lateMs;
}
BENCHMARK(BM_Iperf3UdpPaced)->Arg(10'000'000)->Arg(100'000'000)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_Iperf3Udp1G(benchmark::State &state) {
    Outcome ours;
    double reference = 0;
    for (auto _ : state) {
        ours = runOurs(Iperf3Protocol::udp, Iperf3Direction::up, 1, 1'000'000'000);
        reference = runReference({QStringLiteral("-u"), QStringLiteral("-b"), QStringLiteral("1G")}, true);
    }
    if (!ours.error.isEmpty()) state.SkipWithError(ours.error.toStdString().c_str());
    state.counters["ours_Mbit_s"] = ours.mbps;
    state.counters["iperf3_Mbit_s"] = reference;
    state.counters["ratio"] = reference > 0 ? ours.mbps / reference : 0;
}
BENCHMARK(BM_Iperf3Udp1G)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

int openSockets() {
    int count = 0;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString &name : fds.entryList(QDir::Files | QDir::System)) {
        if (QFileInfo(fds.filePath(name)).symLinkTarget().contains(QStringLiteral("socket:"))) ++count;
    }
    return count;
}

struct ScanOutcome {
    double seconds = 0;
    int found = 0;
    QList<int> ports;
    int maxSockets = 0;
};

ScanOutcome scan(const QString &host, const QList<int> &ports) {
    ScanOutcome out;
    const int baseline = openSockets();
    auto run = PortScanner::scan(host, ports);
    QEventLoop loop;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout,
                     [&] { out.maxSockets = std::max(out.maxSockets, openSockets() - baseline); });
    watch.start(20);
    QElapsedTimer t;
    t.start();
    run->listen(
        [&](const PortScanEvent &e) {
            if (const auto *f = std::get_if<PortScanFound>(&e)) {
                ++out.found;
                out.ports.append(f->port.port);
            }
        },
        [&] { loop.quit(); });
    loop.exec();
    out.seconds = static_cast<double>(t.nsecsElapsed()) / 1e9;
    return out;
}

void BM_ScanAllPortsAgainstNmap(benchmark::State &state) {
    std::vector<std::unique_ptr<QTcpServer>> listeners;
    QStringList open;
    for (int i = 0; i < 5; ++i) {
        listeners.push_back(std::make_unique<QTcpServer>());
        listeners.back()->listen(QHostAddress::LocalHost, 0);
        // Connections stay in the kernel's queue, so the socket count is the scanner's own.
        listeners.back()->pauseAccepting();
        open.append(QString::number(listeners.back()->serverPort()));
    }
    ScanOutcome ours;
    double nmapSeconds = 0;
    int nmapFound = 0;
    for (auto _ : state) {
        ours = scan(QStringLiteral("127.0.0.1"), PortScanner::parsePortSpec(QStringLiteral("1-65535")));
        QElapsedTimer t;
        t.start();
        const test::CommandResult r = test::runCommand(
            QStringLiteral("nmap"),
            {QStringLiteral("-sT"), QStringLiteral("-Pn"), QStringLiteral("-n"), QStringLiteral("--max-parallelism"),
             QStringLiteral("50"), QStringLiteral("-p1-65535"), QStringLiteral("127.0.0.1")},
            {}, 600000);
        nmapSeconds = static_cast<double>(t.nsecsElapsed()) / 1e9;
        for (const QString &port : open)
            nmapFound += r.out.contains((port + QStringLiteral("/tcp open")).toUtf8()) ? 1 : 0;
        if (r.exitCode != 0) state.SkipWithError("nmap did not run");
    }
    state.counters["ours_s"] = ours.seconds;
    state.counters["nmap_s"] = nmapSeconds;
    state.counters["ratio"] = nmapSeconds > 0 ? ours.seconds / nmapSeconds : 0;
    // Of the five listeners (other programs on this machine may listen on loopback too).
    int oursFound = 0;
    for (const QString &port : open) oursFound += ours.ports.contains(port.toInt()) ? 1 : 0;
    state.counters["found"] = oursFound;
    state.counters["found_all"] = ours.found;
    state.counters["nmap_found"] = nmapFound;
    state.counters["max_sockets"] = ours.maxSockets;
}
BENCHMARK(BM_ScanAllPortsAgainstNmap)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// Last: it moves this process into a network namespace of its own.
void BM_ScanSilentThousand(benchmark::State &state) {
    QString error;
    if (!test::enterSilentNetwork(&error)) {
        state.SkipWithError(error.toStdString().c_str());
        return;
    }
    ScanOutcome ours;
    for (auto _ : state)
        ours = scan(QString::fromLatin1(test::kSilentAddress), PortScanner::parsePortSpec(QStringLiteral("1-1000")));
    state.counters["seconds"] = ours.seconds;
    state.counters["found"] = ours.found;
    state.counters["max_sockets"] = ours.maxSockets;
}
BENCHMARK(BM_ScanSilentThousand)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
