// Downloads and uploads of 256 MiB with our SFTP engine against OpenSSH's sftp on the same sshd, on
// loopback and through a relay adding 10 ms each way; exec `cat` of the same file against ssh; and
// the resident memory during a 2 GiB download. Prints one table.
//
//   sftp_bench [--size-mib N] [--big-mib N] [--runs N] [--no-rtt] [--only-get|--only-put|--only-cat]
//
// Each row runs both clients --runs times, in pairs back to back, and shows each one's best run
// and the median of the pairs' ratios.
// "alone" is the transfer by itself: for our engine the run() of the transfer on an open session,
// for sftp the whole run less the same run with nothing to transfer. "whole" is from the start of
// the connection to the end. CPU is the client's user + system seconds per GiB (for sftp, the sftp
// and ssh processes together).

#include "delay_relay.h"

#include "support/agreed_ciphers.h"

#include "platform/ssh/sftp_client.h"
#include "platform/ssh/ssh_client.h"
#include "services/sftp/sftp_transfer.h"
#include "support/process_usage.h"
#include "support/run_task.h"
#include "support/ssh_login.h"
#include "support/sshd_fixture.h"
#include "support/stats.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>
#include <vector>
#include <cstdlib>
#include <string>

using namespace qo;
using namespace qo::test;

namespace {

using qo::bench::residentKib;

using qo::bench::median;

double cpuSeconds(int who) {
    rusage u{};
    getrusage(who, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

struct Measure {
    double alone = 0;  // seconds
    double whole = 0;
    double cpu = 0;    // seconds
};

struct Setup {
    SshdFixture &sshd;
    quint16 port;
    QString home;
    QString localDir;
};

Measure ours(const Setup &s, bool download, qint64 size) {
    Measure m;
    const double cpu0 = cpuSeconds(RUSAGE_SELF);
    QElapsedTimer whole;
    whole.start();
    auto client = loginWithKey(s.sshd, s.port);
    auto sftp = runTask(SftpClient::open(*client));
    const QString remote = s.home + (download ? QStringLiteral("/big.bin") : QStringLiteral("/up.bin"));
    const QString local = s.localDir + (download ? QStringLiteral("/down.bin") : QStringLiteral("/big.bin"));
    auto transfer = download ? SftpTransfer::download(local, remote, *sftp, size)
                             : SftpTransfer::upload(local, remote, *sftp, size);
    QElapsedTimer alone;
    alone.start();
    runTask(transfer->run(), std::chrono::minutes(10));
    m.alone = double(alone.nsecsElapsed()) / 1e9;
    sftp.reset();
    client->close();
    m.whole = double(whole.nsecsElapsed()) / 1e9;
    m.cpu = cpuSeconds(RUSAGE_SELF) - cpu0;
    return m;
}

double runSftp(const Setup &s, const QString &batch, double *cpu) {
    QTemporaryDir dir;
    QFile f(dir.filePath(QStringLiteral("batch")));
    f.open(QIODevice::WriteOnly);
    f.write(batch.toUtf8());
    f.close();
    QProcess p;
    p.setWorkingDirectory(s.localDir);
    p.setStandardOutputFile(QStringLiteral("/dev/null"));
    const double cpu0 = cpuSeconds(RUSAGE_CHILDREN);
    QElapsedTimer t;
    t.start();
    p.start(QStringLiteral("sftp"),
            {QStringLiteral("-q"), QStringLiteral("-F"), QStringLiteral("/dev/null"), QStringLiteral("-i"),
             s.sshd.clientKeyPath(), QStringLiteral("-o"), QStringLiteral("IdentitiesOnly=yes"), QStringLiteral("-o"),
             QStringLiteral("StrictHostKeyChecking=no"), QStringLiteral("-o"),
             QStringLiteral("UserKnownHostsFile=/dev/null"), QStringLiteral("-o"), QStringLiteral("BatchMode=yes"),
             QStringLiteral("-P"), QString::number(s.port), QStringLiteral("-b"), f.fileName(),
             s.sshd.user() + QStringLiteral("@127.0.0.1")});
    p.waitForFinished(10 * 60 * 1000);
    const double seconds = double(t.nsecsElapsed()) / 1e9;
    if (p.exitCode() != 0) std::fprintf(stderr, "sftp failed: %s\n", p.readAllStandardError().constData());
    if (cpu) *cpu = cpuSeconds(RUSAGE_CHILDREN) - cpu0;
    return seconds;
}

Measure openSsh(const Setup &s, bool download) {
    Measure m;
    const double empty = runSftp(s, QStringLiteral("pwd\n"), nullptr);
    m.whole = runSftp(s, download ? QStringLiteral("get big.bin down.bin\n") : QStringLiteral("put big.bin up.bin\n"),
                      &m.cpu);
    m.alone = m.whole - empty;
    return m;
}

Measure execCatOurs(const Setup &s) {
    Measure m;
    const double cpu0 = cpuSeconds(RUSAGE_SELF);
    QElapsedTimer whole;
    whole.start();
    auto client = loginWithKey(s.sshd, s.port);
    auto channel = runTask(client->openExec(QStringLiteral("cat big.bin")));
    auto drain = [](SshChannel &c) -> QCoro::Task<qint64> {
        qint64 total = 0;
        while (co_await c.waitForReadyRead()) total += c.readAll().size();
        co_return total;
    };
    runTask(drain(*channel), std::chrono::minutes(10));
    channel.reset();
    client->close();
    m.whole = m.alone = double(whole.nsecsElapsed()) / 1e9;
    m.cpu = cpuSeconds(RUSAGE_SELF) - cpu0;
    return m;
}

Measure execCatOpenSsh(const Setup &s) {
    Measure m;
    QProcess p;
    p.setStandardOutputFile(QStringLiteral("/dev/null"));
    const double cpu0 = cpuSeconds(RUSAGE_CHILDREN);
    QElapsedTimer t;
    t.start();
    p.start(QStringLiteral("ssh"),
            {QStringLiteral("-F"), QStringLiteral("/dev/null"), QStringLiteral("-i"), s.sshd.clientKeyPath(),
             QStringLiteral("-o"), QStringLiteral("IdentitiesOnly=yes"), QStringLiteral("-o"),
             QStringLiteral("StrictHostKeyChecking=no"), QStringLiteral("-o"), QStringLiteral("UserKnownHostsFile=/dev/null"),
             QStringLiteral("-o"), QStringLiteral("BatchMode=yes"), QStringLiteral("-p"), QString::number(s.port),
             s.sshd.user() + QStringLiteral("@127.0.0.1"), QStringLiteral("cat big.bin")});
    p.waitForFinished(10 * 60 * 1000);
    m.whole = m.alone = double(t.nsecsElapsed()) / 1e9;
    m.cpu = cpuSeconds(RUSAGE_CHILDREN) - cpu0;
    return m;
}

// One run; a failed run is reported and gives nothing.
std::optional<Measure> attempt(const std::function<Measure()> &fn) {
    try {
        return fn();
    } catch (const std::exception &e) {
        std::fprintf(stderr, "a run failed: %s\n", e.what());
        return std::nullopt;
    }
}

// This machine's speed swings within minutes, so the clients run in pairs back to back (taking turns
// at going first): each pair gives a ratio, and the row shows the median of those beside each client's
// best run. The best CPU is taken on its own: time lost to other guests can only add to it.
void compare(const char *path, const char *what, qint64 size, const std::function<Measure()> &oursFn,
             const std::function<Measure()> &theirsFn, int runs) {
    std::vector<Measure> q;
    std::vector<Measure> o;
    std::vector<double> aloneRatios;
    std::vector<double> cpuRatios;
    for (int i = 0; i < runs; ++i) {
        std::optional<Measure> a;
        std::optional<Measure> b;
        if (i % 2 == 0) {
            a = attempt(oursFn);
            b = attempt(theirsFn);
        } else {
            b = attempt(theirsFn);
            a = attempt(oursFn);
        }
        if (a) q.push_back(*a);
        if (b) o.push_back(*b);
        if (a && b) {
            aloneRatios.push_back(b->alone / a->alone);
            cpuRatios.push_back(a->cpu / b->cpu);
        }
    }
    if (q.empty() || o.empty()) {
        std::printf("%-9s %-9s | no result\n", path, what);
        return;
    }
    auto bestOf = [](const std::vector<Measure> &ms) {
        Measure b = ms.front();
        for (const Measure &m : ms) {
            b.alone = std::min(b.alone, m.alone);
            b.whole = std::min(b.whole, m.whole);
            b.cpu = std::min(b.cpu, m.cpu);
        }
        return b;
    };
    const Measure bq = bestOf(q);
    const Measure bo = bestOf(o);
    const double mb = double(size) / 1e6;
    const double gib = double(size) / double(1 << 30);
    std::printf("%-9s %-9s | ours %7.1f MB/s alone %7.1f whole %6.2f CPU s/GiB | openssh %7.1f alone %7.1f whole %6.2f CPU s/GiB"
                " | best: ratio alone %.2f whole %.2f CPU %.2f | median of %zu pairs: alone %.2f CPU %.2f\n",
                path, what, mb / bq.alone, mb / bq.whole, bq.cpu / gib, mb / bo.alone, mb / bo.whole, bo.cpu / gib,
                bo.alone / bq.alone, bo.whole / bq.whole, bq.cpu / bo.cpu, aloneRatios.size(), median(aloneRatios),
                median(cpuRatios));
    std::fflush(stdout);
}

}  // namespace

// The relay runs in a process of its own, so that its threads' CPU time is not counted as ours.
class RelayProcess {
public:
    explicit RelayProcess(quint16 target) {
        m_process.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--relay"), QString::number(target)});
        m_process.waitForReadyRead(10000);
        m_port = quint16(m_process.readLine().trimmed().toUInt());
    }
    ~RelayProcess() {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(5000)) m_process.kill();
        m_process.waitForFinished(5000);
    }
    quint16 port() const { return m_port; }

private:
    QProcess m_process;
    quint16 m_port = 0;
};

int runRelay(quint16 target) {
    DelayRelay relay(target, std::chrono::milliseconds(10));
    std::printf("%u\n", relay.port());
    std::fflush(stdout);
    char buffer[64];
    while (std::fread(buffer, 1, sizeof buffer, stdin) > 0) {
    }
    return 0;
}

int main(int argc, char **argv) {
    if (argc == 3 && std::string(argv[1]) == "--relay") return runRelay(quint16(std::atoi(argv[2])));
    QCoreApplication app(argc, argv);
    qint64 sizeMiB = 256;
    qint64 bigMiB = 2048;
    int runs = 3;
    bool withRtt = true;
    bool onlyGet = false;
    const QStringList args = app.arguments();
    withRtt = !args.contains(QLatin1String("--no-rtt"));
    onlyGet = args.contains(QLatin1String("--only-get"));
    const bool onlyCat = args.contains(QLatin1String("--only-cat"));
    const bool onlyPut = args.contains(QLatin1String("--only-put"));
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == QLatin1String("--size-mib")) sizeMiB = args[i + 1].toLongLong();
        if (args[i] == QLatin1String("--big-mib")) bigMiB = args[i + 1].toLongLong();
        if (args[i] == QLatin1String("--runs")) runs = args[i + 1].toInt();
    }
    const qint64 size = sizeMiB * 1024 * 1024;
    SshdFixture sshd;
    if (!sshd.isRunning()) {
        std::fprintf(stderr, "sshd: %s\n", qPrintable(sshd.error()));
        return 1;
    }
    auto r = sshd.runAsUser(QStringLiteral("head -c %1 /dev/urandom > big.bin").arg(size));
    if (r.exitCode != 0) return 1;
    // Local files live in memory (tmpfs) where there is one: the disk is not what is measured.
    const QString tmpfs = QStringLiteral("/dev/shm");
    QTemporaryDir local(QFileInfo(tmpfs).isDir() ? tmpfs + QStringLiteral("/sftp-bench-XXXXXX") : QString());
    {
        QFile f(local.filePath(QStringLiteral("big.bin")));
        f.open(QIODevice::WriteOnly);
        QFile rnd(QStringLiteral("/dev/urandom"));
        rnd.open(QIODevice::ReadOnly);
        for (qint64 left = size; left > 0; left -= 1 << 20) f.write(rnd.read(1 << 20));
    }
    QString home;
    {
        auto c = loginWithKey(sshd);
        auto s = runTask(SftpClient::open(*c));
        home = runTask(s->realpath(QStringLiteral(".")));
    }
    std::printf("%lld MiB, %d runs of each client, in pairs\n", sizeMiB, runs);
    RelayProcess relay(sshd.port());
    std::vector<std::pair<const char *, quint16>> paths{{"loopback", sshd.port()}};
    if (withRtt) paths.emplace_back("rtt-20ms", relay.port());
    for (const auto &[name, port] : paths) {
        const Setup s{sshd, port, home, local.path()};
        if (onlyCat) {
            compare(name, "exec-cat", size, [&] { return execCatOurs(s); }, [&] { return execCatOpenSsh(s); }, runs);
            continue;
        }
        if (!onlyPut) {
            compare(name, "get", size, [&] { return ours(s, true, size); }, [&] { return openSsh(s, true); }, runs);
        }
        if (onlyGet) continue;
        compare(name, "put", size, [&] { return ours(s, false, size); }, [&] { return openSsh(s, false); }, runs);
        if (onlyPut) continue;
        compare(name, "exec-cat", size, [&] { return execCatOurs(s); }, [&] { return execCatOpenSsh(s); }, runs);
    }
    QFile::remove(local.filePath(QStringLiteral("down.bin")));
    // What each client agreed on with the server, as the server logged it: the rows compare the same.
    std::printf("%s\n", qPrintable(qo::bench::agreedCiphers(sshd.log())));
    std::fflush(stdout);

    if (bigMiB > 0) {
        const qint64 big = bigMiB * 1024 * 1024;
        // A sparse file: it reads as zeros and takes no disk.
        sshd.runAsUser(QStringLiteral("truncate -s %1 huge.bin").arg(big));
        auto client = loginWithKey(sshd);
        auto sftp = runTask(SftpClient::open(*client));
        const qint64 before = residentKib();
        qint64 peak = before;
        qint64 atTenth = -1;
        auto transfer = SftpTransfer::download(local.filePath(QStringLiteral("huge.bin")), home + QStringLiteral("/huge.bin"),
                                               *sftp, big);
        QObject::connect(transfer.get(), &SftpTransfer::progress, [&](const TransferProgress &p) {
            static int n = 0;
            if (++n % 256 != 0) return;
            const qint64 rss = residentKib();
            peak = std::max(peak, rss);
            if (atTenth < 0 && p.bytesDone >= big / 10) atTenth = rss;
        });
        try {
            runTask(transfer->run(), std::chrono::minutes(10));
        } catch (const std::exception &e) {
            std::fprintf(stderr, "the large download failed: %s\n", e.what());
        }
        std::printf("RSS during a %lld MiB download: before %lld MiB, at 10%% %lld MiB, peak %lld MiB, after %lld MiB\n",
                    bigMiB, before / 1024, atTenth / 1024, peak / 1024, residentKib() / 1024);
        QFile::remove(local.filePath(QStringLiteral("huge.bin")));
        sshd.runAsUser(QStringLiteral("rm -f huge.bin"));
    }
    return 0;
}
