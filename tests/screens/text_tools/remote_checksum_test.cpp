// The checksum of a file on a server: the command lines, the server's own tools over a real sshd
// (sha256sum, the shasum fallback, a missing file), the output and time limits, and the flow that
// picks the session and asks for the path.

#include "screens/text_tools/hash_tool_screen.h"
#include "services/tools/remote_checksum.h"

#include "screens/screen_test_util.h"

#include "screens/screen_parts.h"
#include "support/fake_clock.h"
#include "support/sshd_fixture.h"
#include "utils/tools/tool_errors.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <qcoro/qcorotimer.h>

namespace qo {
namespace {

using test::runTask;
using test::spin;
using test::waitUntil;

TEST(RemoteChecksumCommandTest, EachAlgorithmHasItsToolAndFallbackAndThePathIsQuotedOnce) {
    EXPECT_EQ(RemoteChecksum::command(QStringLiteral("sha256"), QStringLiteral("/var/log/app.log")),
              QStringLiteral("sha256sum '/var/log/app.log' 2>/dev/null || shasum -a 256 '/var/log/app.log'"));
    EXPECT_EQ(RemoteChecksum::commandFor(HashAlgo::sha1, QStringLiteral("/tmp/it's here")),
              QStringLiteral("sha1sum '/tmp/it'\\''s here' 2>/dev/null || shasum -a 1 '/tmp/it'\\''s here'"));
    EXPECT_EQ(RemoteChecksum::commandFor(HashAlgo::md5, QStringLiteral("a")),
              QStringLiteral("md5sum 'a' 2>/dev/null || md5 -q 'a'"));
    EXPECT_EQ(RemoteChecksum::commandFor(HashAlgo::sha512, QStringLiteral("-rf")),
              QStringLiteral("sha512sum './-rf' 2>/dev/null || shasum -a 512 './-rf'"));
    try {
        RemoteChecksum::command(QStringLiteral("crc32"), QStringLiteral("x"));
        ADD_FAILURE();
    } catch (const ToolArgumentError &e) {
        EXPECT_EQ(e.name(), QStringLiteral("algo"));
        EXPECT_EQ(e.message(), QStringLiteral("algoritmo de hash no soportado"));
        EXPECT_EQ(e.invalidValue(), QStringLiteral("crc32"));
    }
}

TEST(RemoteChecksumCommandTest, TheTimeLimitStopsTheCommandAndGivesNone) {
    test::FakeClock clock;
    bool aborted = false;
    RemoteExec exec;
    auto never = std::make_shared<bool>(false);
    exec.run = [never](QString) {
        return [](std::shared_ptr<bool> stop) -> QCoro::Task<QString> {
            while (!*stop) co_await QCoro::sleepFor(std::chrono::milliseconds(5));
            co_return QString();
        }(never);
    };
    exec.abort = [&aborted, never] {
        aborted = true;
        *never = true;
    };
    bool done = false;
    std::optional<QString> result = QStringLiteral("unset");
    // The lambda outlives its coroutine, which refers to its captures.
    auto body = [&]() -> QCoro::Task<void> {
        result = co_await RemoteChecksum::run(exec, HashAlgo::sha256, QStringLiteral("/x"), clock);
        done = true;
    };
    auto waiting = body();
    spin();
    clock.advance(std::chrono::seconds(599));
    spin();
    EXPECT_FALSE(done);
    clock.advance(std::chrono::seconds(1));
    ASSERT_TRUE(waitUntil([&] { return done; }));
    EXPECT_EQ(result, std::nullopt);
    EXPECT_TRUE(aborted);
    // The stopped command's own coroutine ends too.
    QTest::qWait(50);
}

class RemoteChecksumTest : public test::ScreenTest {
protected:
    void SetUp() override {
        test::ScreenTest::SetUp();
        ASSERT_TRUE(sshd.isRunning()) << sshd.error().toStdString();
        ASSERT_FALSE(sshd.password().isEmpty()) << "needs the tests' own user (root)";
        saveServer(sshd);
        session = runTask(app->openSession(app->connections().at(0)));
        ASSERT_EQ(session->state, SessionState::connected);
        ASSERT_EQ(sshd.runAsUser(QStringLiteral("printf abc > notes.txt; printf x > \"it's.txt\"")).exitCode, 0);
    }
    std::optional<QString> checksum(RemoteExec exec, HashAlgo algo, const QString &path) {
        return runTask(RemoteChecksum::run(exec, algo, path, Clock::system()));
    }

    test::SshdFixture sshd;
    std::shared_ptr<SSHSession> session;
};

TEST_F(RemoteChecksumTest, TheServersToolsGiveTheLocalDigestAndAMissingFileGivesNone) {
    const RemoteExec exec = RemoteChecksum::execOver(session->client);
    const QString home = sshd.homeDir();
    EXPECT_EQ(checksum(exec, HashAlgo::sha256, home + QStringLiteral("/notes.txt")),
              Hasher::textAll(QStringLiteral("abc")).at(HashAlgo::sha256));
    EXPECT_EQ(checksum(exec, HashAlgo::md5, QStringLiteral("it's.txt")), Hasher::textAll(QStringLiteral("x")).at(HashAlgo::md5));
    EXPECT_EQ(checksum(exec, HashAlgo::sha1, QStringLiteral("missing.txt")), std::nullopt);

    // Without the coreutils tools on the PATH, perl's shasum answers.
    ASSERT_EQ(sshd.runAsUser(QStringLiteral("mkdir -p onlyshasum && ln -sf /usr/bin/shasum onlyshasum/shasum")).exitCode, 0);
    RemoteExec hidden = exec;
    hidden.run = [run = exec.run, home](QString command) {
        return run(QStringLiteral("PATH=") + home + QStringLiteral("/onlyshasum; ") + command);
    };
    EXPECT_EQ(checksum(hidden, HashAlgo::sha512, QStringLiteral("notes.txt")),
              Hasher::textAll(QStringLiteral("abc")).at(HashAlgo::sha512));
}

TEST_F(RemoteChecksumTest, OutputIsReadUpToItsLimitAndAbortClosesTheChannel) {
    const RemoteExec exec = RemoteChecksum::execOver(session->client);
    const QString flood = runTask(exec.run(QStringLiteral("head -c 1000000 /dev/zero | tr '\\\\0' a")));
    EXPECT_EQ(flood.size(), RemoteChecksum::kMaxOutput);

    bool done = false;
    auto body = [&]() -> QCoro::Task<void> {
        co_await exec.run(QStringLiteral("sleep 60; echo late"));
        done = true;
    };
    auto running = body();
    spin();
    QTest::qWait(300);
    exec.abort();
    EXPECT_TRUE(waitUntil([&] { return done; }, std::chrono::seconds(10)));
    // The session itself goes on.
    EXPECT_EQ(checksum(exec, HashAlgo::sha256, QStringLiteral("notes.txt")),
              Hasher::textAll(QStringLiteral("abc")).at(HashAlgo::sha256));
}

TEST_F(RemoteChecksumTest, TheFlowUsesTheOnlySessionAsksForThePathAndReportsItOnTheScreen) {
    auto *screen = new HashToolScreen(*app, QStringLiteral("abc"));
    show(screen);
    launchGuarded(screen->remoteChecksum(), QStringLiteral("test"));
    ASSERT_TRUE(waitUntil([] { return test::openDialog() != nullptr; }));
    QDialog *dialog = test::openDialog();
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Checksum on ") + sshd.user() + QStringLiteral("@127.0.0.1"));
    auto *path = dialog->findChild<QLineEdit *>(QStringLiteral("hash-remote-path"));
    auto *run = dialog->findChild<QPushButton *>(QStringLiteral("hash-remote-run"));
    path->setText(QStringLiteral("   "));
    run->click();
    spin();
    EXPECT_TRUE(dialog->isVisible());  // blanks do nothing
    path->setText(QStringLiteral(" notes.txt "));
    run->click();
    ASSERT_TRUE(waitUntil([&] { return screen->remote().has_value(); }, std::chrono::seconds(20)));
    EXPECT_EQ(screen->remote()->path, QStringLiteral("notes.txt"));
    EXPECT_EQ(screen->remote()->algorithm, HashAlgo::sha256);
    spin();
    EXPECT_TRUE(test::hasLabel(screen, QStringLiteral("Matches the file you hashed here")));

    // With two connected sessions the sheet asks which.
    auto second = runTask(app->openSession(app->connections().at(0)));
    ASSERT_EQ(second->state, SessionState::connected);
    launchGuarded(screen->remoteChecksum(), QStringLiteral("test"));
    ASSERT_TRUE(waitUntil([] { return test::openDialog() != nullptr; }));
    EXPECT_EQ(test::openDialog()->objectName(), QStringLiteral("hash-remote-picker"));
    test::openDialog()->reject();
    spin();
}

TEST_F(RemoteChecksumTest, WithoutASessionTheFlowSaysSo) {
    app->closeSession(0);
    session.reset();
    spin();
    auto *screen = new HashToolScreen(*app);
    show(screen);
    runTask(screen->remoteChecksum());
    EXPECT_EQ(toastText(), QStringLiteral("Connect to a server first: the remote checksum runs over an open session."));
}

}  // namespace
}  // namespace qo
