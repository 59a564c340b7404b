// `cat` of 256 MiB on the server through our client against OpenSSH's ssh on the same sshd, with
// a pty (a shell channel, as a terminal tab uses it) and without (a plain command channel).
#include "platform/ssh/ssh_client.h"

#include "support/run_task.h"
#include "support/ssh_login.h"
#include "support/sshd_fixture.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QProcess>

#include <benchmark/benchmark.h>

using namespace qo;
using namespace qo::test;

namespace {

constexpr qint64 kSize = 256ll * 1024 * 1024;

SshdFixture &server() {
    static SshdFixture sshd;
    static bool prepared = false;
    if (!prepared) {
        prepared = true;
        // Random bytes, so that nothing on the way can compress them.
        const auto r = sshd.runAsUser(QStringLiteral("head -c %1 /dev/urandom > big.bin").arg(kSize));
        if (r.exitCode != 0) qFatal("cannot make the test file: %s", r.err.constData());
    }
    return sshd;
}

// Reads a channel to its end and gives the number of bytes.
qint64 drain(SshChannel &channel) {
    qint64 total = 0;
    waitUntil(
        [&] {
            total += channel.readAll().size();
            return channel.isFinished();
        },
        std::chrono::minutes(5));
    return total + channel.readAll().size();
}

void ourClient(benchmark::State &state, bool pty) {
    SshdFixture &sshd = server();
    auto client = loginWithKey(sshd);
    qint64 bytes = 0;
    for (auto _ : state) {
        std::unique_ptr<SshChannel> channel;
        if (pty) {
            channel = runTask(client->openShell(SshPtyOptions{QStringLiteral("xterm-256color"), 120, 40}));
            channel->write("stty raw -echo; exec cat big.bin\n");
        } else {
            channel = runTask(client->openExec(QStringLiteral("cat big.bin")));
        }
        bytes += drain(*channel);
    }
    state.SetBytesProcessed(bytes);
}

void openSsh(benchmark::State &state, bool pty) {
    SshdFixture &sshd = server();
    qint64 bytes = 0;
    for (auto _ : state) {
        QProcess ssh;
        ssh.setStandardOutputFile(QStringLiteral("/dev/null"));
        QStringList args{QStringLiteral("-F"), QStringLiteral("/dev/null"), QStringLiteral("-i"), sshd.clientKeyPath(),
                         QStringLiteral("-o"), QStringLiteral("IdentitiesOnly=yes"), QStringLiteral("-o"),
                         QStringLiteral("StrictHostKeyChecking=no"), QStringLiteral("-o"),
                         QStringLiteral("UserKnownHostsFile=/dev/null"), QStringLiteral("-o"),
                         QStringLiteral("BatchMode=yes"), QStringLiteral("-o"), QStringLiteral("LogLevel=ERROR"),
                         QStringLiteral("-p"), QString::number(sshd.port())};
        if (pty) args << QStringLiteral("-tt");
        args << sshd.user() + QStringLiteral("@127.0.0.1")
             << (pty ? QStringLiteral("stty raw -echo; exec cat big.bin") : QStringLiteral("cat big.bin"));
        ssh.start(QStringLiteral("ssh"), args);
        ssh.waitForFinished(5 * 60 * 1000);
        if (ssh.exitCode() != 0) state.SkipWithError("ssh failed");
        bytes += kSize;
    }
    state.SetBytesProcessed(bytes);
}

void BM_ShellCat_Quillorbit(benchmark::State &state) { ourClient(state, true); }
void BM_ShellCat_OpenSsh(benchmark::State &state) { openSsh(state, true); }
void BM_ExecCat_Quillorbit(benchmark::State &state) { ourClient(state, false); }
void BM_ExecCat_OpenSsh(benchmark::State &state) { openSsh(state, false); }

BENCHMARK(BM_ShellCat_Quillorbit)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ShellCat_OpenSsh)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ExecCat_Quillorbit)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ExecCat_OpenSsh)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
