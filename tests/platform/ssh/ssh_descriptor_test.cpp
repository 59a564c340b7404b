// Every way a connection ends closes its socket exactly once: never left open, never closed a
// second time (which, in a busy program, closes whatever socket took the number meanwhile).
#include "platform/ssh/ssh_client.h"

#include "support/run_task.h"
#include "support/ssh_login.h"
#include "support/sshd_fixture.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>

#include <dlfcn.h>
#include <unistd.h>

namespace {

std::atomic<int> g_badCloses{0};

}  // namespace

// Counts close() calls on descriptors that were not open, whoever makes them (libssh included).
extern "C" int close(int fd) {
    using CloseFn = int (*)(int);
    static const auto real = reinterpret_cast<CloseFn>(::dlsym(RTLD_NEXT, "close"));
    const int rc = real(fd);
    if (rc != 0 && errno == EBADF) ++g_badCloses;
    return rc;
}

using namespace qo;
using namespace qo::test;
using namespace std::chrono_literals;

namespace {

// Sockets only: the server fixture's pipes come and go with its process.
int openSockets() {
    const QDir fds(QStringLiteral("/proc/self/fd"));
    int sockets = 0;
    for (const QString &fd : fds.entryList(QDir::NoDotAndDotDot | QDir::System)) {
        if (QFile::symLinkTarget(fds.filePath(fd)).contains(QStringLiteral("socket:"))) ++sockets;
    }
    return sockets;
}

TEST(SshDescriptorTest, EveryEndClosesTheSocketExactlyOnce) {
    enum class End { weClose, serverKilled, serverEndsTheSession };
    struct Case {
        const char *name;
        End end;
    };
    const Case cases[] = {
        {"we close", End::weClose},
        {"the server is killed", End::serverKilled},
        {"the server ends the session", End::serverEndsTheSession},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SshdFixture sshd;
        ASSERT_TRUE(sshd.isRunning()) << sshd.error().toStdString();
        const int before = openSockets();
        g_badCloses = 0;
        {
            auto client = loginWithKey(sshd);
            bool lost = false;
            QObject::connect(client.get(), &SshClient::disconnected, [&] { lost = true; });
            EXPECT_EQ(runTask(client->exec(QStringLiteral("echo up"))).out, "up\n");
            switch (c.end) {
                case End::weClose:
                    client->close();
                    break;
                case End::serverKilled:
                    sshd.kill();
                    EXPECT_TRUE(waitUntil([&] { return lost; }));
                    break;
                case End::serverEndsTheSession: {
                    // The login's own sshd process goes, the listening one stays.
                    auto ending = client->openExec(QStringLiteral("kill -TERM $PPID"));
                    auto channel = runTask(std::move(ending));
                    EXPECT_TRUE(waitUntil([&] { return lost; }));
                    break;
                }
            }
        }
        // The client's thread is gone with the client; everything it opened is closed.
        EXPECT_TRUE(waitUntil([&] { return openSockets() == before; }, 5s))
            << openSockets() << " sockets open, " << before << " before";
        EXPECT_EQ(g_badCloses.load(), 0);
    }
}

}  // namespace
