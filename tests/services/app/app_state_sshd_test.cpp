// AppState against real sshd servers: a saved connection opened to a connected tab, a jump-host
// chain of two servers, the reconnect cycle around a server that went away, tracked uploads re-synced
// over SFTP, and what may be typed into a shell for the user.

#include "app_state_fixture.h"

#include "services/app/tool_tab_controllers.h"

#include "support/launch_task.h"
#include "support/process_util.h"
#include "support/sshd_fixture.h"

#include "l10n/app_localizations.h"
#include "l10n/catalogue.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <sys/stat.h>

#include <gtest/gtest.h>

namespace qo {
namespace {

using test::launchTask;
using test::runTask;
using test::waitUntil;
using State = SessionState;

void writeFile(const QString &path, const QByteArray &bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    f.write(bytes);
}

class AppStateSshdTest : public test::AppStateTest {
protected:
    void SetUp() override {
        test::AppStateTest::SetUp();
        ASSERT_TRUE(sshd.isRunning()) << sshd.error().toStdString();
        SSHKeyPair key;
        key.id = QStringLiteral("client-key");
        key.name = QStringLiteral("client key");
        key.type = QStringLiteral("ed25519");
        key.privateKey = QString::fromUtf8(sshd.clientPrivateKey());
        runTask(storage->saveKey(key));
    }

    SSHConnection saved(const test::SshdFixture &server, const QString &id, const QString &name) {
        SSHConnection c;
        c.id = id;
        c.name = name;
        c.host = server.host();
        c.port = server.port();
        c.username = server.user();
        c.useKey = true;
        c.privateKeyId = QStringLiteral("client-key");
        c.keepAliveInterval = 0;
        runTask(storage->saveConnection(c));
        return c;
    }

    static QString screen(const std::shared_ptr<SSHSession> &s) { return s->terminal->bufferText(); }
    static bool waitForScreen(const std::shared_ptr<SSHSession> &s, const QString &needle) {
        return waitUntil([&] { return screen(s).contains(needle); });
    }
    QString reconnectLine(int seconds, int attempt, int maximum) const {
        return QLatin1Char('[') + app->sshService().messages.reconnecting(seconds, attempt, maximum) + QLatin1Char(']');
    }
    QString gaveUpLine() const {
        return QLatin1Char('[') + app->sshService().messages.autoReconnectGaveUp + QLatin1Char(']');
    }
    // Opens the saved connection and waits for its shell.
    std::shared_ptr<SSHSession> openConnected(const SSHConnection &c) {
        auto s = runTask(app->openSession(c));
        EXPECT_EQ(s->state, State::connected) << screen(s).toStdString();
        return s;
    }
    // Kills the server under a connected session and waits for the drop to be noticed.
    void dropServer(const std::shared_ptr<SSHSession> &s, int attempt = 1, int maximum = 5) {
        sshd.kill();
        ASSERT_TRUE(waitForScreen(s, reconnectLine(2, attempt, maximum))) << screen(s).toStdString();
    }
    // Moves the clock to the next attempt and waits until it has ended (connected, or the next line).
    void runAttempt(const std::shared_ptr<SSHSession> &s, int seconds, const QString &next) {
        // Each attempt writes its "Connecting to" line: none before the pause is over.
        const auto attempts = [&] { return screen(s).count(QStringLiteral("Connecting to")); };
        const qsizetype before = attempts();
        clock.advance(seconds * 1000 - 1);
        waitUntil([] { return false; }, std::chrono::milliseconds(50));
        ASSERT_EQ(attempts(), before) << "attempt started before its " << seconds << " s pause";
        clock.advance(1);
        ASSERT_TRUE(waitUntil([&] { return s->state == State::connected || screen(s).contains(next); }))
            << screen(s).toStdString();
    }

    test::SshdFixture sshd;
};

TEST_F(AppStateSshdTest, ASavedConnectionOpensToAConnectedActiveTab) {
    const SSHConnection c = saved(sshd, QStringLiteral("c1"), QStringLiteral("server"));
    makeApp();
    clock.advance(60'000);
    auto s = openConnected(c);
    EXPECT_EQ(hostKeyPrompts, 1);
    EXPECT_EQ(app->knownHosts().size(), 1) << "the accepted key was read back";
    EXPECT_EQ(app->activeSession(), s);
    EXPECT_TRUE(app->isSessionTabActive(0));
    EXPECT_EQ(app->connections().first().lastUsed, clock.nowLocal());
    s->terminal->textInput(QStringLiteral("echo via-app-$((6*7))\r"));
    EXPECT_TRUE(waitForScreen(s, QStringLiteral("via-app-42")));
    settle();
    EXPECT_EQ(journalOf(JournalKind::connected).size(), 1);
    const auto accepted = journalOf(JournalKind::hostKeyAccepted);
    ASSERT_EQ(accepted.size(), 1);
    EXPECT_EQ(accepted[0].text, QStringLiteral("127.0.0.1:%1 ssh-ed25519 %2").arg(sshd.port()).arg(sshd.hostKeyMd5()));
    // A second open of the same connection is a tab of its own; ensure reuses the first.
    EXPECT_EQ(runTask(app->ensureSessionForConnection(c.id)), s);
    EXPECT_EQ(runTask(app->ensureSessionForConnection(QStringLiteral("unknown"))), nullptr);
}

TEST_F(AppStateSshdTest, AJumpHostChainOfTwoServersConnectsThroughTheBastion) {
    test::SshdFixture inner;
    ASSERT_TRUE(inner.isRunning()) << inner.error().toStdString();
    // The inner server's user is another one; its key is the same client key only if it accepts it.
    SSHKeyPair innerKey;
    innerKey.id = QStringLiteral("inner-key");
    innerKey.name = QStringLiteral("inner key");
    innerKey.type = QStringLiteral("ed25519");
    innerKey.privateKey = QString::fromUtf8(inner.clientPrivateKey());
    runTask(storage->saveKey(innerKey));
    const SSHConnection bastion = saved(sshd, QStringLiteral("bastion"), QStringLiteral("Bastion"));
    SSHConnection target = saved(inner, QStringLiteral("target"), QStringLiteral("Target"));
    target.privateKeyId = innerKey.id;
    target.proxyJumpId = bastion.id;
    runTask(storage->saveConnection(target));
    makeApp();

    auto s = runTask(app->openSession(target));
    ASSERT_EQ(s->state, State::connected) << screen(s).toStdString();
    ASSERT_EQ(app->sessions().size(), 2);
    const auto jump = app->sessions().at(1);
    EXPECT_EQ(jump->connection.id, bastion.id);
    EXPECT_TRUE(jump->openedAsBastion);
    EXPECT_EQ(jump->state, State::connected);
    EXPECT_EQ(app->activeIndex(), 1) << "the jump host stays the active tab";
    s->terminal->textInput(QStringLiteral("echo inner-$USER\r"));
    EXPECT_TRUE(waitForScreen(s, QStringLiteral("inner-") + inner.user()));
    // The target was reached through the bastion: the bastion's server forwarded to the inner port.
    EXPECT_TRUE(sshd.log().contains(QStringLiteral("direct-tcpip"))) << sshd.log().right(2000).toStdString();
}

TEST_F(AppStateSshdTest, ReconnectsAfterTheServerRestartedAndStartsAFreshCycleOnTheNextDrop) {
    const SSHConnection c = saved(sshd, QStringLiteral("c1"), QStringLiteral("server"));
    makeApp();
    auto s = openConnected(c);
    const QString id = s->id;

    dropServer(s);
    EXPECT_EQ(s->state, State::connecting);
    EXPECT_EQ(app->reconnectAttempts(id), 1);
    ASSERT_TRUE(sshd.restart());
    runAttempt(s, 2, QStringLiteral("<none>"));
    EXPECT_EQ(s->state, State::connected);
    EXPECT_FALSE(app->isReconnecting(id)) << "success ends the cycle";
    EXPECT_EQ(app->sessions().size(), 1) << "reconnected in place";
    EXPECT_EQ(app->sessions().first()->id, id);
    s->terminal->textInput(QStringLiteral("echo again-$((1+1))\r"));
    EXPECT_TRUE(waitForScreen(s, QStringLiteral("again-2")));

    // The next drop starts over at attempt 1; with mobile data alone there are two attempts. The
    // language changed meanwhile: the lines follow it.
    connectivity->results = {ConnectivityResult::mobile};
    const QString english = reconnectLine(2, 1, 2);
    app->setTerminalMessages(TerminalMessages::from(*lookupAppLocalizations(QStringLiteral("de"))));
    EXPECT_NE(reconnectLine(2, 1, 2), english);
    s->terminal->write(QStringLiteral("\x1b[2J\x1b[3J\x1b[H"));  // earlier lines out of the way
    dropServer(s, 1, 2);
    runAttempt(s, 2, reconnectLine(4, 2, 2));
    runAttempt(s, 4, gaveUpLine());
    EXPECT_EQ(s->state, State::error);
    EXPECT_FALSE(app->isReconnecting(id));
    EXPECT_EQ(clock.pendingTimers(), 0);

    settle();
    EXPECT_EQ(journalOf(JournalKind::connected).size(), 2) << "one entry per connect";
    EXPECT_EQ(journalOf(JournalKind::disconnected).size(), 2) << "one entry per drop";
}

TEST_F(AppStateSshdTest, TheSqlTabGoesWhenItsSessionReconnects) {
    const SSHConnection c = saved(sshd, QStringLiteral("c1"), QStringLiteral("server"));
    makeApp();
    auto s = openConnected(c);
    app->openSqlite(s->client);
    ASSERT_NE(app->sqliteController(), nullptr);
    EXPECT_EQ(app->sqliteController()->client(), s->client);

    dropServer(s);
    ASSERT_TRUE(sshd.restart());
    runAttempt(s, 2, QStringLiteral("<none>"));
    EXPECT_EQ(s->state, State::connected);
    EXPECT_EQ(app->sqliteController(), nullptr) << "its client went with the old connection";
    EXPECT_FALSE(app->showSqlite());
}

// sshd logs one line per TCP connection it accepts.
qsizetype connectionsSeen(const test::SshdFixture &sshd) { return sshd.log().count(QStringLiteral("Connection from ")); }

TEST_F(AppStateSshdTest, ARefusedHostKeyOrLoginIsNotRetriedByTheReconnectCycle) {
    if (sshd.password().isEmpty()) GTEST_SKIP() << "no test user of our own";
    const struct {
        const char *name;
        bool changeHostKey;
    } cases[] = {{"password turned down", false}, {"host key changed", true}};
    for (const auto &c : cases) {
        if (!sshd.isRunning()) ASSERT_TRUE(sshd.restart());
        const SSHConnection conn = saved(sshd, QStringLiteral("c1"), QStringLiteral("server"));
        makeApp();
        auto s = openConnected(conn);
        ASSERT_EQ(s->state, State::connected) << c.name;
        dropServer(s);
        if (c.changeHostKey) {
            sshd.replaceHostKey();
        } else {
            // The account's password changed meanwhile: the login is turned down.
            s->connection.useKey = false;
            s->connection.password = QStringLiteral("no-longer-the-password");
            ASSERT_TRUE(sshd.restart());
        }
        ASSERT_TRUE(sshd.isRunning()) << sshd.error().toStdString();
        const qsizetype before = connectionsSeen(sshd);
        clock.advance(2000);
        ASSERT_TRUE(waitUntil([&] { return s->state == State::error; })) << c.name << screen(s).toStdString();
        EXPECT_FALSE(app->isReconnecting(s->id)) << c.name << ": the cycle ended with the refusal";
        // Nothing more happens, however long one waits.
        clock.advance(120'000);
        waitUntil([] { return false; }, std::chrono::milliseconds(500));
        EXPECT_EQ(s->state, State::error) << c.name;
        EXPECT_EQ(screen(s).count(QStringLiteral("Connecting to")), 2) << c.name << ": " << screen(s).toStdString();
        EXPECT_FALSE(screen(s).contains(reconnectLine(4, 2, 5))) << c.name;
        EXPECT_FALSE(screen(s).contains(gaveUpLine())) << c.name;
        EXPECT_EQ(connectionsSeen(sshd), before + 1) << c.name << ": one attempt reached the server";
        if (c.changeHostKey) {
            EXPECT_EQ(s->hostKeyRefusal, HostKeyVerdict::mismatch);
        } else {
            EXPECT_TRUE(s->loginFailed);
        }
        app->closeSession(0);
        app->dispose();
    }
}

TEST_F(AppStateSshdTest, APasswordLoginWithoutASavedPasswordAsksTheUserForThatConnectOnly) {
    if (sshd.password().isEmpty()) GTEST_SKIP() << "no test user of our own";
    SSHConnection c = saved(sshd, QStringLiteral("c1"), QStringLiteral("server"));
    c.useKey = false;
    c.privateKeyId.reset();
    runTask(storage->saveConnection(c));
    makeApp();
    QStringList asked;
    app->setPasswordPrompt([&](QString account) -> QCoro::Task<std::optional<QString>> {
        asked << account;
        co_return sshd.password();
    });
    auto s = openConnected(c);
    EXPECT_EQ(s->state, State::connected);
    EXPECT_EQ(asked, QStringList{sshd.user() + QStringLiteral("@127.0.0.1")});
    EXPECT_EQ(s->authMethod, AuthMethod::password);
    EXPECT_FALSE(s->connection.password && !s->connection.password->isEmpty()) << "not kept for the next connect";
    EXPECT_EQ(runTask(storage->readConnectionPassword(c.id)), std::nullopt) << "nor saved";
}

TEST_F(AppStateSshdTest, AttemptsPauseTwoFourEightFifteenAndThirtySecondsThenGiveUp) {
    const SSHConnection c = saved(sshd, QStringLiteral("c1"), QStringLiteral("server"));
    makeApp();
    auto s = openConnected(c);
    connectivity->unavailable = true;  // a platform that cannot tell: five attempts
    dropServer(s);
    EXPECT_EQ(connectivity->calls, 1);
    const int delays[] = {2, 4, 8, 15, 30};
    for (int attempt = 1; attempt <= 5; ++attempt) {
        EXPECT_TRUE(screen(s).contains(reconnectLine(delays[attempt - 1], attempt, 5))) << attempt;
        runAttempt(s, delays[attempt - 1], attempt < 5 ? reconnectLine(delays[attempt], attempt + 1, 5) : gaveUpLine());
    }
    EXPECT_EQ(s->state, State::error);
    EXPECT_TRUE(screen(s).trimmed().endsWith(gaveUpLine())) << screen(s).toStdString();
}

TEST_F(AppStateSshdTest, ClosingTheTabDuringAPauseStopsTheCycleAndAutoReconnectOffNeverStartsOne) {
    const SSHConnection c = saved(sshd, QStringLiteral("c1"), QStringLiteral("server"));
    makeApp();
    auto s = openConnected(c);
    dropServer(s);
    runAttempt(s, 2, reconnectLine(4, 2, 5));
    runAttempt(s, 4, reconnectLine(8, 3, 5));
    app->closeSession(0);
    EXPECT_FALSE(app->isReconnecting(s->id));
    clock.advance(120'000);
    waitUntil([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_FALSE(screen(s).contains(reconnectLine(15, 4, 5)));
    EXPECT_FALSE(screen(s).contains(gaveUpLine()));

    ASSERT_TRUE(sshd.restart());
    AppSettings settings = app->settings();
    settings.autoReconnect = false;
    runTask(app->updateSettings(settings));
    auto second = openConnected(c);
    sshd.kill();
    ASSERT_TRUE(waitUntil([&] { return second->state == State::disconnected; }));
    waitUntil([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_FALSE(app->isReconnecting(second->id));
    EXPECT_FALSE(screen(second).contains(QStringLiteral("Reconnecting")));
}

TEST_F(AppStateSshdTest, DisposeCancelsAScheduledReconnect) {
    const SSHConnection c = saved(sshd, QStringLiteral("c1"), QStringLiteral("server"));
    makeApp();
    auto s = openConnected(c);
    dropServer(s);
    const qsizetype attempts = screen(s).count(QStringLiteral("Connecting to"));
    app->dispose();
    EXPECT_FALSE(app->isReconnecting(s->id));
    ASSERT_TRUE(sshd.restart());
    clock.advance(120'000);
    waitUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_EQ(screen(s).count(QStringLiteral("Connecting to")), attempts) << "no attempt ran after dispose";
    EXPECT_EQ(s->state, State::connecting) << "the live session was left as it was";
}

TEST_F(AppStateSshdTest, TrackedUploadsAreResyncedOverSftpWithEachOutcome) {
    const SSHConnection c = saved(sshd, QStringLiteral("c1"), QStringLiteral("server"));
    makeApp();
    auto s = openConnected(c);
    const QString local = home.filePath(QStringLiteral("notes.txt"));
    writeFile(local, "first version\n");
    const QString remote = sshd.homeDir() + QStringLiteral("/notes.txt");
    const QString kept = sshd.homeDir() + QStringLiteral("/kept.txt");
    writeFile(kept, "keep me\n");
    ::chmod(kept.toLocal8Bit().constData(), 0666);

    runTask(app->trackSftpUpload(c.id, local, 1, 1, remote));  // stale time and size: uploads
    runTask(app->trackSftpUpload(c.id, local, 1, 1, remote));  // the same upload again: one entry
    ASSERT_EQ(app->sftpUploads().size(), 1);
    runTask(app->trackSftpUpload(c.id, home.filePath(QStringLiteral("gone.txt")), 1, 1, remote + QStringLiteral("2")));
    runTask(app->trackSftpUpload(QStringLiteral("no-tab"), local, 1, 1, remote + QStringLiteral("3")));
    runTask(app->trackSftpUpload(c.id, local, 1, 1, QStringLiteral("/no/such/dir/notes.txt")));
    // A local file that cannot be read: the remote file must stay as it is.
    runTask(app->trackSftpUpload(c.id, QStringLiteral("/proc/self/mem"), 1, 1, kept));
    ASSERT_EQ(app->sftpUploads().size(), 5);
    QHash<QString, QString> idByRemote;
    for (const auto &e : app->sftpUploads()) idByRemote[e.remotePath] = e.id;

    notifications = 0;
    const SftpAutoSyncReport report = runTask(app->autoSyncSftpUploads(false));
    EXPECT_EQ(notifications, 1);
    using O = SftpAutoSyncOutcome;
    EXPECT_EQ(report.outcomes.value(idByRemote[remote]), O::uploaded);
    EXPECT_EQ(report.outcomes.value(idByRemote[remote + QStringLiteral("2")]), O::pathStale);
    EXPECT_EQ(report.outcomes.value(idByRemote[remote + QStringLiteral("3")]), O::noConnection);
    EXPECT_EQ(report.outcomes.value(idByRemote[QStringLiteral("/no/such/dir/notes.txt")]), O::failed);
    EXPECT_EQ(report.outcomes.value(idByRemote[kept]), O::failed);
    EXPECT_EQ(test::readFileBytes(remote), QByteArray("first version\n"));
    EXPECT_EQ(test::readFileBytes(kept), QByteArray("keep me\n"))
        << "a failed local read never empties the remote file";
    for (const auto &e : app->sftpUploads()) {
        if (e.id == idByRemote[remote]) {
            EXPECT_EQ(e.lastError, std::nullopt);
            EXPECT_EQ(e.localSizeBytes, 14);
            EXPECT_EQ(e.localMtimeMs, QFileInfo(local).lastModified().toMSecsSinceEpoch());
        } else if (e.id == idByRemote[remote + QStringLiteral("2")]) {
            EXPECT_EQ(e.lastError, QStringLiteral("path-stale"));
        } else if (e.id == idByRemote[QStringLiteral("/no/such/dir/notes.txt")]) {
            EXPECT_TRUE(e.lastError && !e.lastError->isEmpty());
        }
    }

    // Foreground runs are throttled to one per 10 s after any run; a run from the screen is not.
    EXPECT_TRUE(runTask(app->autoSyncSftpUploads(false, true)).outcomes.isEmpty());
    clock.advance(10'000);
    EXPECT_EQ(runTask(app->autoSyncSftpUploads(false, true)).outcomes.value(idByRemote[remote]), O::upToDate);
    clock.advance(5'000);
    EXPECT_TRUE(runTask(app->autoSyncSftpUploads(false, true)).outcomes.isEmpty());
    clock.advance(1'000);
    writeFile(local, "second version, longer\n");
    // Two runs at once: the second waits for the first and finds the file up to date.
    auto first = launchTask(app->autoSyncSftpUploads(false));
    auto second = launchTask(app->autoSyncSftpUploads(false));
    ASSERT_TRUE(waitUntil([&] { return first->done && second->done; }));
    EXPECT_EQ(first->value->outcomes.value(idByRemote[remote]), O::uploaded);
    EXPECT_EQ(second->value->outcomes.value(idByRemote[remote]), O::upToDate);
    EXPECT_EQ(test::readFileBytes(remote), QByteArray("second version, longer\n"));
}

TEST_F(AppStateSshdTest, AnswersToAPasswordPromptStayOutOfTheHistoryAndTheJournal) {
    if (QStandardPaths::findExecutable(QStringLiteral("sudo")).isEmpty()) GTEST_SKIP() << "sudo is not installed";
    SSHConnection c = saved(sshd, QStringLiteral("c1"), QStringLiteral("server"));
    c.journalCommands = true;
    runTask(storage->saveConnection(c));
    makeApp();
    auto s = openConnected(c);
    s->terminal->textInput(QStringLiteral("sudo -k; sudo true\r"));
    ASSERT_TRUE(waitUntil([&] { return screen(s).contains(QStringLiteral("password for")); }))
        << screen(s).toStdString();
    waitUntil([] { return false; }, std::chrono::milliseconds(200));
    s->terminal->textInput(QStringLiteral("s3cret-typed\r"));
    // Whatever sudo answers, a shell prompt follows; a command typed there is recorded again. An interrupt
    // that arrives while sudo sits in its failed-password delay is lost, so interrupt until the shell is back.
    QElapsedTimer sinceInterrupt;
    ASSERT_TRUE(waitUntil(
        [&] {
            if (!sinceInterrupt.isValid() || sinceInterrupt.hasExpired(1000)) {
                s->terminal->textInput(QStringLiteral("\x03"));
                sinceInterrupt.start();
            }
            return screen(s).count(QStringLiteral("$ ")) >= 2 || screen(s).count(QStringLiteral("# ")) >= 2;
        },
        std::chrono::seconds(30)))
        << screen(s).toStdString();
    s->terminal->textInput(QStringLiteral("echo after\r"));
    ASSERT_TRUE(waitUntil([&] { return app->commandHistory().contains(QStringLiteral("echo after")); }));
    settle();
    EXPECT_FALSE(app->commandHistory().contains(QStringLiteral("s3cret-typed")))
        << app->commandHistory().join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(app->commandHistory().contains(QStringLiteral("sudo -k; sudo true")));
    for (const auto &e : journal()) EXPECT_FALSE(e.text.contains(QStringLiteral("s3cret-typed")));
    EXPECT_EQ(journalOf(JournalKind::commandTyped).size(), 2);
}

TEST_F(AppStateSshdTest, TheWorkingDirectoryReporterWaitsForAnEmptyLineOutsideFullScreenPrograms) {
    const SSHConnection c = saved(sshd, QStringLiteral("c1"), QStringLiteral("server"));
    AppSettings settings = storage->getSettings();
    settings.sftpFollowTerminal = false;
    runTask(storage->saveSettings(settings));
    makeApp();
    auto s = openConnected(c);
    settings = app->settings();
    settings.sftpFollowTerminal = true;

    // A half-typed line: turning following on must not type into it.
    s->terminal->textInput(QStringLiteral("echo half"));
    runTask(app->updateSettings(settings));
    waitUntil([] { return false; }, std::chrono::milliseconds(500));
    EXPECT_FALSE(s->cwdReporterInjected);

    // A full-screen program holds the terminal.
    s->terminal->textInput(QStringLiteral("\x15"));  // Ctrl-U empties the line
    s->terminal->write(QStringLiteral("\x1b[?1049h"));
    runTask(app->sshService().injectCwdReporter(s));
    EXPECT_FALSE(s->cwdReporterInjected);

    s->terminal->write(QStringLiteral("\x1b[?1049l"));
    runTask(app->sshService().injectCwdReporter(s));
    EXPECT_TRUE(s->cwdReporterInjected) << "a later call tries again";
    s->terminal->textInput(QStringLiteral("cd /tmp\r"));
    EXPECT_TRUE(waitUntil([&] { return s->workingDirectory.value() == QStringLiteral("/tmp"); }));
}

// A server's output alone: thousands of working-directory reports in a burst, each recorded in the
// recent folders through the store's write chain, and one report far over 4 KiB that is ignored.
TEST_F(AppStateSshdTest, AFloodOfWorkingDirectoryReportsIsRecordedAndAnOversizedOneIgnored) {
    const SSHConnection c = saved(sshd, QStringLiteral("c1"), QStringLiteral("server"));
    runTask(recentDirs.init());
    makeApp();
    auto s = openConnected(c);
    const QString key = app->recentDirsKey(c);
    s->terminal->textInput(QStringLiteral(
        "for i in $(seq 3000); do printf '\\033]7;file://h/tmp/d%d\\a' $i; done; echo flood-$((6*7))\r"));
    ASSERT_TRUE(waitForScreen(s, QStringLiteral("flood-42"))) << screen(s).toStdString();
    ASSERT_TRUE(waitUntil([&] { return s->workingDirectory.value() == QStringLiteral("/tmp/d3000"); }));
    ASSERT_TRUE(waitUntil([&] { return recentDirs.dirsFor(key).value(0) == QStringLiteral("/tmp/d3000"); }));

    s->terminal->textInput(QStringLiteral(
        "printf '\\033]7;file://h/%05000d\\a' 0; printf '\\033]7;file://h/tmp/after\\a'; echo over-$((6*7))\r"));
    ASSERT_TRUE(waitForScreen(s, QStringLiteral("over-42"))) << screen(s).toStdString();
    ASSERT_TRUE(waitUntil([&] { return s->workingDirectory.value() == QStringLiteral("/tmp/after"); }));
    settle();
    const QStringList dirs = recentDirs.dirsFor(key);
    EXPECT_EQ(dirs.value(0), QStringLiteral("/tmp/after"));
    EXPECT_EQ(dirs.value(1), QStringLiteral("/tmp/d3000")) << "the oversized report was not recorded";
    // Writes go in order: once one more has gone through, so have all the flood's.
    runTask(recentDirs.record(key, QStringLiteral("/tmp/after")));
    EXPECT_EQ(recentDirs.dirsFor(key), dirs);
}

}  // namespace
}  // namespace qo
