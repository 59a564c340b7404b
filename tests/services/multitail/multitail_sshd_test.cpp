// Log panes against the real sshd of the tests: the server's files are written by the test itself
// (the server runs on this machine), the pane's tail reads them over an exec channel of one client.

#include "services/multitail/log_pane.h"
#include "services/multitail/multitail_controller.h"

#include "platform/ssh/sftp_client.h"
#include "platform/ssh/ssh_channel.h"
#include "platform/ssh/ssh_client.h"

#include "support/fake_clock.h"
#include "support/process_util.h"
#include "support/qt_print.h"
#include "support/run_task.h"
#include "support/ssh_login.h"
#include "support/sshd_fixture.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace qo {
namespace {

using std::chrono::seconds;
using test::waitUntil;

QStringList textsOf(const QList<LogLine> &lines) {
    QStringList out;
    for (const LogLine &l : lines) out << l.text;
    return out;
}

class MultitailSshdTest : public ::testing::Test {
protected:
    explicit MultitailSshdTest(test::SshdFixture::Options options = {}) : sshd(options) {}

    void SetUp() override {
        ASSERT_TRUE(sshd.isRunning()) << sshd.error().toStdString();
        client = test::loginWithKey(sshd);
        logs = sshd.homeDir() + QStringLiteral("/logs");
        ASSERT_TRUE(QDir().mkpath(logs));
    }

    QString logPath(const QString &name) const { return logs + QLatin1Char('/') + name; }

    void append(const QString &name, const QByteArray &bytes) {
        QFile f(logPath(name));
        ASSERT_TRUE(f.open(QIODevice::Append)) << name.toStdString();
        ASSERT_EQ(f.write(bytes), bytes.size());
    }

    // The tail processes of the server's test user that follow the file of that name (not the shell
    // that starts one, which shows the same line for a moment).
    QStringList remoteProcesses(const QString &text) const {
        const test::CommandResult r =
            test::runCommand(QStringLiteral("pgrep"),
                             {QStringLiteral("-u"), sshd.user(), QStringLiteral("-f"),
                              QStringLiteral("^tail .*/") + QRegularExpression::escape(text) + QLatin1Char('$')});
        return QString::fromUtf8(r.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    std::unique_ptr<LogPaneController> pane(const QString &path) {
        return std::make_unique<LogPaneController>(client, path, clock);
    }

    static bool hasLine(const LogPaneController &p, const QString &text) { return textsOf(p.lines()).contains(text); }

    test::SshdFixture sshd;
    std::shared_ptr<SshClient> client;
    test::FakeClock clock;
    QString logs;
};

TEST_F(MultitailSshdTest, AppendedLinesArriveWithoutCarriageReturnsAndAPartialLineWaitsForItsEnd) {
    append(QStringLiteral("app.log"), "boot ok\r\nWarning: low disk\n");
    auto p = pane(logPath(QStringLiteral("app.log")));
    ASSERT_TRUE(waitUntil([&] { return p->lines().size() == 2; })) << textsOf(p->lines()).join(u'|').toStdString();
    EXPECT_EQ(p->lines()[0], (LogLine{QStringLiteral("boot ok"), LogSeverity::info}));
    EXPECT_EQ(p->lines()[1], (LogLine{QStringLiteral("Warning: low disk"), LogSeverity::warn}));

    append(QStringLiteral("app.log"), "disk failing\npart of a li");
    ASSERT_TRUE(waitUntil([&] { return hasLine(*p, QStringLiteral("disk failing")); }));
    EXPECT_EQ(p->lines().last().severity, LogSeverity::error);
    EXPECT_EQ(p->lines().size(), 3) << "the unfinished line is held back";
    append(QStringLiteral("app.log"), "ne\n");
    ASSERT_TRUE(waitUntil([&] { return hasLine(*p, QStringLiteral("part of a line")); }));
    EXPECT_TRUE(p->isRunning());
}

TEST_F(MultitailSshdTest, FollowsALogMovedAwayAndRecreated) {
    append(QStringLiteral("rot.log"), "before\n");
    auto p = pane(logPath(QStringLiteral("rot.log")));
    ASSERT_TRUE(waitUntil([&] { return hasLine(*p, QStringLiteral("before")); }));
    ASSERT_TRUE(QFile::rename(logPath(QStringLiteral("rot.log")), logPath(QStringLiteral("rot.log.1"))));
    append(QStringLiteral("rot.log"), "after rotation\n");
    ASSERT_TRUE(waitUntil([&] { return hasLine(*p, QStringLiteral("after rotation")); }, seconds(30)))
        << textsOf(p->lines()).join(u'|').toStdString();
    EXPECT_TRUE(p->isRunning());
}

TEST_F(MultitailSshdTest, OddFileNamesAreReadAsNamesAndNeverRunAsCommands) {
    const QString names[] = {QStringLiteral("it's.log"), QStringLiteral("$(touch pwned).log"), QStringLiteral("-n.log"),
                             QStringLiteral("a b;`touch pwned2`.log")};
    std::vector<std::unique_ptr<LogPaneController>> panes;
    for (const QString &name : names) {
        append(name, ("content of " + name + "\n").toUtf8());
        // The leading-dash name is given relative to the login folder, as a user may type it.
        panes.push_back(pane(name.startsWith(u'-') ? QStringLiteral("logs/") + name : logPath(name)));
    }
    // A relative "-n.log" in the login folder as well: read through "./".
    QFile::copy(logPath(QStringLiteral("-n.log")), sshd.homeDir() + QStringLiteral("/-n.log"));
    panes.push_back(pane(QStringLiteral("-n.log")));
    for (size_t i = 0; i < panes.size(); ++i) {
        const QString name = i < std::size(names) ? names[i] : QStringLiteral("-n.log");
        ASSERT_TRUE(waitUntil([&] { return hasLine(*panes[i], QStringLiteral("content of ") + name); }))
            << name.toStdString() << ": " << textsOf(panes[i]->lines()).join(u'|').toStdString();
        EXPECT_EQ(panes[i]->lines().size(), 1) << name.toStdString();
    }
    EXPECT_FALSE(QFile::exists(sshd.homeDir() + QStringLiteral("/pwned")));
    EXPECT_FALSE(QFile::exists(sshd.homeDir() + QStringLiteral("/pwned2")));
}

TEST_F(MultitailSshdTest, AMissingFileGivesErrorLinesAndIsPickedUpWhenItAppears) {
    auto p = pane(logPath(QStringLiteral("missing.log")));
    ASSERT_TRUE(waitUntil([&] { return !p->lines().isEmpty(); }));
    for (const LogLine &line : p->lines()) {
        EXPECT_EQ(line.severity, LogSeverity::error) << line.text.toStdString();
        EXPECT_TRUE(line.text.startsWith(QStringLiteral("tail:"))) << line.text.toStdString();
    }
    EXPECT_TRUE(p->isRunning());
    append(QStringLiteral("missing.log"), "here now\n");
    ASSERT_TRUE(waitUntil([&] { return hasLine(*p, QStringLiteral("here now")); }, seconds(30)));
}

TEST_F(MultitailSshdTest, KeepsTheLast1000LinesAndAnnouncesAtMostOncePerRefresh) {
    append(QStringLiteral("big.log"), "");
    auto p = pane(logPath(QStringLiteral("big.log")));
    int notified = 0;
    QObject::connect(p.get(), &LogPaneController::changed, [&] { ++notified; });
    ASSERT_TRUE(waitUntil([&] { return remoteProcesses(QStringLiteral("big.log")).size() == 1; }));
    QByteArray bytes;
    for (int i = 1; i <= 1001; ++i) bytes += "line " + QByteArray::number(i) + "\n";
    append(QStringLiteral("big.log"), bytes);
    ASSERT_TRUE(waitUntil([&] { return hasLine(*p, QStringLiteral("line 1001")); }));
    EXPECT_EQ(p->lines().size(), LogPaneController::kMaxLines);
    EXPECT_EQ(p->lines().first().text, QStringLiteral("line 2"));
    EXPECT_EQ(notified, 0) << "incoming lines wait for the refresh tick";
    clock.advance(LogPaneController::kRefreshInterval);
    EXPECT_EQ(notified, 1);
    clock.advance(LogPaneController::kRefreshInterval * 5);
    EXPECT_EQ(notified, 1) << "nothing new, nothing announced";
}

TEST_F(MultitailSshdTest, ALogWithoutLineEndsIsCutAndTheKeptTextStaysBounded) {
    // A dump without line ends: cut into lines of the bound as it arrives, the rest held.
    append(QStringLiteral("dump.log"), QByteArray(3 * LineAccumulator::kMaxLineLength + 100, 'd'));
    auto dump = pane(logPath(QStringLiteral("dump.log")));
    ASSERT_TRUE(waitUntil([&] { return dump->lines().size() == 3; })) << dump->lines().size();
    for (const LogLine &line : dump->lines()) EXPECT_EQ(line.text.size(), LineAccumulator::kMaxLineLength);

    // Long lines: the kept text stays within its bound, the newest line kept.
    QByteArray wide;
    for (int i = 0; i < 100; ++i) wide += QByteArray::number(i).rightJustified(3, '0') + QByteArray(60'000, 'w') + "\n";
    append(QStringLiteral("wide.log"), wide);
    auto p = pane(logPath(QStringLiteral("wide.log")));
    ASSERT_TRUE(
        waitUntil([&] { return !p->lines().isEmpty() && p->lines().last().text.startsWith(QStringLiteral("099")); }));
    EXPECT_LE(p->keptTextBytes(), LogPaneController::kMaxTextBytes);
    EXPECT_LT(p->lines().size(), 100);
    EXPECT_GT(p->lines().size(), 30);
    qint64 total = 0;
    for (const LogLine &line : p->lines()) total += line.text.size() * 2;
    EXPECT_EQ(total, p->keptTextBytes());
}

TEST_F(MultitailSshdTest, APausedPaneKeepsCollectingAndTheFilterIgnoresCase) {
    append(QStringLiteral("p.log"), "Error one\nplain\n");
    auto p = pane(logPath(QStringLiteral("p.log")));
    ASSERT_TRUE(waitUntil([&] { return p->lines().size() == 2; }));
    int notified = 0;
    QObject::connect(p.get(), &LogPaneController::changed, [&] { ++notified; });
    p->togglePause();
    EXPECT_EQ(notified, 1);
    append(QStringLiteral("p.log"), "stderr two\nthree\n");
    ASSERT_TRUE(waitUntil([&] { return p->lines().size() == 4; }));
    clock.advance(seconds(2));
    EXPECT_EQ(notified, 1) << "no refresh while paused";
    p->setFilter(QStringLiteral("ERR"));
    EXPECT_EQ(textsOf(p->visible()), (QStringList{QStringLiteral("Error one"), QStringLiteral("stderr two")}));
    p->togglePause();
    EXPECT_EQ(notified, 3);
    p->clearLines();
    EXPECT_TRUE(p->lines().isEmpty());
}

TEST_F(MultitailSshdTest, APaneDisposedBeforeItsChannelOpensClosesItAndClosingAPaneEndsItsTail) {
    append(QStringLiteral("quiet.log"), "quiet\n");
    {
        auto early = pane(logPath(QStringLiteral("quiet.log")));
        early->dispose();
        ASSERT_TRUE(waitUntil([&] { return remoteProcesses(QStringLiteral("quiet.log")).isEmpty(); }));
        EXPECT_TRUE(early->lines().isEmpty());
    }
    // A running tail of a quiet log ends with its pane, not at its next write.
    auto p = pane(logPath(QStringLiteral("quiet.log")));
    ASSERT_TRUE(waitUntil([&] { return hasLine(*p, QStringLiteral("quiet")); }));
    ASSERT_EQ(remoteProcesses(QStringLiteral("quiet.log")).size(), 1);
    p->dispose();
    EXPECT_TRUE(waitUntil([&] { return remoteProcesses(QStringLiteral("quiet.log")).isEmpty(); }));
}

TEST_F(MultitailSshdTest, AnEndedTailAndADroppedSessionShowAsStoppedWithTheReason) {
    append(QStringLiteral("a.log"), "a\n");
    append(QStringLiteral("b.log"), "b\n");
    auto a = pane(logPath(QStringLiteral("a.log")));
    auto b = pane(logPath(QStringLiteral("b.log")));
    ASSERT_TRUE(waitUntil([&] { return hasLine(*a, QStringLiteral("a")) && hasLine(*b, QStringLiteral("b")); }));

    const QStringList pids = remoteProcesses(QStringLiteral("a.log"));
    ASSERT_EQ(pids.size(), 1);
    test::runCommand(QStringLiteral("kill"), {pids.first()});
    ASSERT_TRUE(waitUntil([&] { return a->isStopped(); }));
    EXPECT_TRUE(a->lines().last().text.startsWith(QStringLiteral("Stopped: tail ended")))
        << a->lines().last().text.toStdString();
    EXPECT_EQ(a->lines().last().severity, LogSeverity::error);
    a->restart();
    EXPECT_TRUE(a->isRunning());
    append(QStringLiteral("a.log"), "again\n");
    ASSERT_TRUE(waitUntil([&] { return hasLine(*a, QStringLiteral("again")); }));

    sshd.kill();
    ASSERT_TRUE(waitUntil([&] { return b->isStopped(); }, seconds(30)));
    EXPECT_TRUE(b->lines().last().text.startsWith(QStringLiteral("Stopped: the session dropped")))
        << b->lines().last().text.toStdString();
    b->restart();
    ASSERT_TRUE(waitUntil([&] { return b->isStopped(); }));
    EXPECT_TRUE(b->lines().last().text.startsWith(QStringLiteral("Error: "))) << b->lines().last().text.toStdString();
}

class MultitailSessionLimitTest : public MultitailSshdTest {
protected:
    static test::SshdFixture::Options usualLimit() {
        test::SshdFixture::Options o;
        o.maxSessions = 10;
        return o;
    }
    MultitailSessionLimitTest() : MultitailSshdTest(usualLimit()) {}
};

TEST_F(MultitailSessionLimitTest, TheShellSftpAndEightPanesShareOneConnectionAndANinthPaneShowsTheRefusal) {
    std::unique_ptr<SshChannel> shell = test::runTask(client->openShell());
    std::unique_ptr<SftpClient> sftp = test::runTask(SftpClient::open(*client));
    MultitailController controller(client, clock);
    for (int i = 1; i <= 9; ++i) append(QStringLiteral("l%1.log").arg(i), QStringLiteral("log %1\n").arg(i).toUtf8());
    for (int i = 1; i <= 8; ++i) controller.addPane(logPath(QStringLiteral("l%1.log").arg(i)));
    for (LogPaneController *p : controller.panes()) {
        ASSERT_TRUE(waitUntil([&] { return !p->lines().isEmpty(); })) << p->path().toStdString();
        EXPECT_TRUE(p->isRunning()) << textsOf(p->lines()).join(u'|').toStdString();
    }
    LogPaneController *ninth = controller.addPane(logPath(QStringLiteral("l9.log")));
    ASSERT_TRUE(waitUntil([&] { return ninth->isStopped(); }));
    ASSERT_EQ(ninth->lines().size(), 1);
    EXPECT_TRUE(ninth->lines().first().text.startsWith(QStringLiteral("Error: ")))
        << ninth->lines().first().text.toStdString();

    // The shell and SFTP still work beside the panes.
    shell->write("echo shell-$((6*7))\n");
    QByteArray shellOut;
    ASSERT_TRUE(waitUntil([&] {
        shellOut += shell->readAll();
        return shellOut.contains("shell-42");
    }));
    EXPECT_EQ(test::runTask(sftp->stat(logPath(QStringLiteral("l9.log")))).size.value_or(0), 6u);

    controller.removePane(controller.panes().first());
    ASSERT_TRUE(waitUntil([&] { return remoteProcesses(QStringLiteral("l1.log")).isEmpty(); }));
    // The server frees the slot as soon as the closed pane's session is gone.
    ASSERT_TRUE(waitUntil([&] {
        if (ninth->isStopped()) ninth->restart();
        return hasLine(*ninth, QStringLiteral("log 9"));
    }));
    EXPECT_TRUE(ninth->isRunning());
}

}  // namespace
}  // namespace qo
