// AppState without a network peer: loading and notification, the tab arithmetic, the jump-host
// chain's refusals, input fan-out, typed commands, the reconnect tables and the saved-data operations.

#include "app_state_fixture.h"

#include "l10n/app_localizations.h"
#include "platform/ssh/ssh_client.h"
#include "services/app/tool_tab_controllers.h"
#include "services/multiexec/multiexec_controller.h"
#include "utils/journal/journal_texts.h"

#include <gtest/gtest.h>

namespace qo {
namespace {

using test::runTask;
using State = SessionState;

class AppStateUnitTest : public test::AppStateTest {};

TEST_F(AppStateUnitTest, ScrollBackSettingMapsToTerminalLines) {
    const struct {
        qint64 setting;
        int lines;
    } cases[] = {{-1, 150'000},
                 {-5, 1'000},
                 {0, 1'000},
                 {1, 500},
                 {200, 500},
                 {499, 500},
                 {500, 500},
                 {20'000, 20'000},
                 {1'000'000, 1'000'000},
                 {50'000'000, 1'000'000}};
    for (const auto &c : cases) {
        EXPECT_EQ(AppState::terminalLinesFor(c.setting), c.lines) << c.setting;
    }
    // The session's terminal is sized from it, and a huge stored value stays stored as it is.
    AppSettings settings = storage->getSettings();
    settings.scrollbackLines = 50'000'000;
    runTask(storage->saveSettings(settings));
    makeApp();
    EXPECT_EQ(openTab(QStringLiteral("a"))->terminal->maxLines(), 1'000'000);
    EXPECT_EQ(app->settings().scrollbackLines, 50'000'000);
}

TEST_F(AppStateUnitTest, LoadsRecentToolsDroppingUnknownNamesAndKeepingRepeats) {
    runTask(storage->saveRecentToolIds(
        {enumName(ToolId(0)), QStringLiteral("noSuchTool"), enumName(ToolId(1)), enumName(ToolId(0))}));
    makeApp();
    EXPECT_EQ(app->recentTools(), (QList<ToolId>{ToolId(0), ToolId(1), ToolId(0)}));
}

TEST_F(AppStateUnitTest, ReloadAfterTheDataSetWasReplacedReadsAgainAndNotifiesOnce) {
    runTask(storage->saveConnection(test::makeConnection(QStringLiteral("c1"))));
    makeApp();
    ASSERT_EQ(test::idsOf(app->connections()), QStringList{QStringLiteral("c1")});
    SSHKeyPair cached;
    cached.id = QStringLiteral("k1");
    cached.privateKey = QStringLiteral("old");
    app->sshService().cacheKey(cached);

    // Replaced behind AppState's back, as a backup import does.
    runTask(storage->deleteConnection(QStringLiteral("c1")));
    runTask(storage->saveConnection(test::makeConnection(QStringLiteral("c2"))));
    runTask(storage->saveTunnel(Tunnel{QStringLiteral("t1"), QStringLiteral("web"), TunnelType::local, 8080,
                                       QStringLiteral("localhost"), 80, QStringLiteral("c2")}));
    notifications = 0;
    app->reloadFromStorage();
    EXPECT_EQ(notifications, 1);
    EXPECT_EQ(test::idsOf(app->connections()), QStringList{QStringLiteral("c2")});
    EXPECT_EQ(test::idsOf(app->tunnels()), QStringList{QStringLiteral("t1")});
    EXPECT_FALSE(app->sshService().cachedKey(QStringLiteral("k1"))) << "the next connect reads the key again";
}

TEST_F(AppStateUnitTest, KeepAliveTextsFollowTheLanguageSettingWithEnglishForUnsupportedOnes) {
    makeApp();
    app->notifyListeners();
    EXPECT_EQ(app->keepAliveLanguage(), QStringLiteral("en"));
    EXPECT_EQ(app->keepAliveTexts()->fgsChannelName(), QStringLiteral("Active sessions"));
    AppSettings settings = app->settings();
    settings.localeCode = QStringLiteral("de");
    runTask(app->updateSettings(settings));
    EXPECT_EQ(app->keepAliveLanguage(), QStringLiteral("de"));
}

// --- tabs

TEST_F(AppStateUnitTest, ClosingTabsMovesTheActiveIndexAsTheRowShrinks) {
    makeApp();
    for (const char *id : {"a", "b", "c"}) openTab(QString::fromLatin1(id));
    ASSERT_EQ(app->activeIndex(), 2);
    app->closeSession(2);  // the active last tab
    EXPECT_EQ(tabIds(), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_EQ(app->activeIndex(), 1);
    app->closeSession(0);  // left of the active one: the same session stays active
    EXPECT_EQ(app->activeSession()->connection.id, QStringLiteral("b"));
    EXPECT_EQ(app->activeIndex(), 0);
    const int before = notifications;
    app->closeSession(5);
    app->closeSession(-1);
    EXPECT_EQ(notifications, before) << "out-of-range indexes are ignored";
    app->closeSession(0);
    EXPECT_EQ(app->activeSession(), nullptr);
}

TEST_F(AppStateUnitTest, ReorderMovesTabsAndTheActiveIndexFollows) {
    makeApp();
    struct Case {
        int from, to, active;
        QStringList order;
        int activeAfter;
    };
    const QString a = QStringLiteral("a"), b = QStringLiteral("b"), c = QStringLiteral("c");
    const Case cases[] = {
        {0, 3, 0, {b, c, a}, 2},  // first to the end, active follows it
        {1, 2, 0, {a, b, c}, 0},  // dropping just after itself changes nothing
        {2, 0, 0, {c, a, b}, 1},  // moved in front of the active one
        {0, 2, 1, {b, a, c}, 0},  // moved past the active one
        {0, 4, 0, {a, b, c}, 0},  // drop position past the end: nothing
        {0, -1, 0, {a, b, c}, 0}, {3, 0, 0, {a, b, c}, 0},
    };
    for (const Case &k : cases) {
        while (!app->sessions().isEmpty()) app->closeSession(0);
        for (const QString &id : {a, b, c}) openTab(id);
        app->setActiveTab(k.active);
        app->reorderSessions(k.from, k.to);
        EXPECT_EQ(tabIds(), k.order) << k.from << "->" << k.to;
        EXPECT_EQ(app->activeIndex(), k.activeAfter) << k.from << "->" << k.to;
    }
}

TEST_F(AppStateUnitTest, ToolTabsExcludeEachOtherAndClosingTheLastSessionClosesThem) {
    makeApp();
    auto a = connectedTab(QStringLiteral("a"));
    auto b = connectedTab(QStringLiteral("b"));
    EXPECT_FALSE(app->openMultiexecTab({})) << "no session chosen";
    EXPECT_FALSE(app->showMultiexec());
    ASSERT_TRUE(app->openMultiexecTab({a, b}));
    const DateTime openedAt = *app->multiexecOpenedAt();
    EXPECT_FALSE(app->isSessionTabActive(1));

    app->openSqlite(nullptr);
    EXPECT_TRUE(app->showSqlite());
    EXPECT_FALSE(app->showMultiexec());
    EXPECT_EQ(app->sqliteController()->serverKey(), QStringLiteral("u@h-b:22"));
    app->openMultitail(nullptr);
    EXPECT_TRUE(app->showMultitail());
    EXPECT_FALSE(app->showSqlite());

    clock.advance(5000);
    app->activateMultiexecTab();
    EXPECT_TRUE(app->showMultiexec());
    EXPECT_FALSE(app->showMultitail());
    EXPECT_EQ(*app->multiexecOpenedAt(), openedAt) << "the opened-at time is kept while the tab stays open";

    app->setActiveTab(0);
    EXPECT_TRUE(app->isSessionTabActive(0));
    EXPECT_FALSE(app->showMultiexec());
    EXPECT_TRUE(app->multiexecController().isActive()) << "hidden, not closed";

    app->activateSqlite();
    app->closeSession(0);
    EXPECT_TRUE(app->showSqlite()) << "closing a tab leaves the shown tool tab";
    app->closeSession(0);
    EXPECT_EQ(app->sqliteController(), nullptr);
    EXPECT_EQ(app->multitailController(), nullptr);
    EXPECT_FALSE(app->showSqlite());
    EXPECT_FALSE(app->multiexecController().isActive());
    EXPECT_FALSE(app->multiexecOpenedAt());
    EXPECT_EQ(app->activeSession(), nullptr);
}

TEST_F(AppStateUnitTest, SqlTabRunsOnTheClientItWasOpenedWithAndGoesWithItsSession) {
    makeApp();
    connectedTab(QStringLiteral("a"));
    connectedTab(QStringLiteral("b"));
    connectedTab(QStringLiteral("c"));
    app->setActiveTab(0);
    const auto clientA = std::make_shared<SshClient>();
    app->openSqlite(clientA);
    SqliteController *first = app->sqliteController();
    ASSERT_NE(first, nullptr);
    app->openSqlite(clientA);
    EXPECT_EQ(app->sqliteController(), first) << "the same client keeps its controller";

    app->setActiveTab(1);
    const auto clientB = std::make_shared<SshClient>();
    app->openSqlite(clientB);
    ASSERT_NE(app->sqliteController(), nullptr);
    EXPECT_EQ(app->sqliteController()->client(), clientB) << "statements run on the tab's own server";
    EXPECT_EQ(app->sqliteController()->serverKey(), QStringLiteral("u@h-b:22"));

    app->closeSession(0);
    EXPECT_NE(app->sqliteController(), nullptr) << "another session closed";
    app->closeSession(0);
    EXPECT_EQ(app->sqliteController(), nullptr) << "its own session closed";
    EXPECT_FALSE(app->showSqlite());
}

TEST_F(AppStateUnitTest, MultiexecTabHidesWhenItsGroupEmpties) {
    makeApp();
    auto a = connectedTab(QStringLiteral("a"));
    ASSERT_TRUE(app->openMultiexecTab({a}));
    app->closeSession(0);
    EXPECT_FALSE(app->showMultiexec());
    EXPECT_FALSE(app->multiexecOpenedAt());
}

// --- opening sessions without a peer

TEST_F(AppStateUnitTest, JumpHostChainsRefuseWithTheirTexts) {
    SSHConnection self = test::makeConnection(QStringLiteral("self"));
    self.proxyJumpId = self.id;
    SSHConnection a = test::makeConnection(QStringLiteral("a"), QStringLiteral("A"));
    SSHConnection b = test::makeConnection(QStringLiteral("b"), QStringLiteral("B"));
    a.proxyJumpId = b.id;
    b.proxyJumpId = a.id;
    SSHConnection orphan = test::makeConnection(QStringLiteral("orphan"));
    orphan.proxyJumpId = QStringLiteral("deleted");
    SSHConnection dead = test::makeConnection(QStringLiteral("dead"), QStringLiteral("Dead end"));
    dead.host = QStringLiteral("127.0.0.1");
    dead.port = 1;  // nothing listens: the jump host fails to connect
    SSHConnection viaDead = test::makeConnection(QStringLiteral("viaDead"));
    viaDead.proxyJumpId = dead.id;
    for (const SSHConnection &c : {self, a, b, orphan, dead, viaDead}) runTask(storage->saveConnection(c));
    makeApp();

    const QString cycle =
        QStringLiteral("ProxyJump cycle detected — check the bastion chain in the connection editor.");
    struct Case {
        SSHConnection connection;
        QString text;
        QStringList tabs;
    };
    const Case cases[] = {
        {self, cycle, {QStringLiteral("self")}},
        {a,
         QStringLiteral("Bastion \"B\" failed to connect. Refusing to connect directly."),
         {QStringLiteral("a"), QStringLiteral("b")}},
        {orphan,
         QStringLiteral("ProxyJump bastion not found (was it deleted?). Refusing to connect directly."),
         {QStringLiteral("orphan")}},
        {viaDead,
         QStringLiteral("Bastion \"Dead end\" failed to connect. Refusing to connect directly."),
         {QStringLiteral("viaDead"), QStringLiteral("dead")}},
    };
    for (const Case &c : cases) {
        while (!app->sessions().isEmpty()) app->closeSession(0);
        auto session = runTask(app->openSession(c.connection));
        EXPECT_EQ(session->state, State::error) << c.connection.id.toStdString();
        EXPECT_EQ(session->error, c.text) << c.connection.id.toStdString();
        EXPECT_TRUE(session->terminal->bufferText().contains(QLatin1Char('[') + c.text + QLatin1Char(']')))
            << session->terminal->bufferText().toStdString();
        EXPECT_EQ(tabIds(), c.tabs) << c.connection.id.toStdString();
    }
    // In A -> B -> A, B is opened as A's jump host and fails on the cycle itself.
    while (!app->sessions().isEmpty()) app->closeSession(0);
    runTask(app->openSession(a));
    const auto jump = app->sessions().at(1);
    EXPECT_TRUE(jump->openedAsBastion);
    EXPECT_EQ(jump->error, cycle);
    EXPECT_EQ(app->activeIndex(), 1) << "the jump host became the active tab and keeps it";
}

TEST_F(AppStateUnitTest, TelnetWithAJumpHostProxyOrWireGuardIsRefusedNotConnectedDirectly) {
    makeApp();
    struct Case {
        const char *name;
        std::function<void(SSHConnection &)> set;
        QString text;
    };
    const Case cases[] = {
        {"jump host", [](SSHConnection &c) { c.proxyJumpId = QStringLiteral("x"); },
         QStringLiteral("Telnet cannot go through a jump host. Refusing to connect directly.")},
        {"proxy", [](SSHConnection &c) { c.httpProxyHost = QStringLiteral("proxy"); },
         QStringLiteral("Telnet cannot go through an HTTP proxy. Refusing to connect directly.")},
        {"wireguard", [](SSHConnection &c) { c.wireguardProfileId = QStringLiteral("wg"); },
         QStringLiteral("Telnet cannot go through WireGuard. Refusing to connect directly.")},
    };
    for (const Case &k : cases) {
        SSHConnection c = test::makeConnection(QStringLiteral("t"));
        c.protocol = ConnectionProtocol::telnet;
        c.host = QStringLiteral("127.0.0.1");
        c.port = 1;
        k.set(c);
        auto session = runTask(app->openSession(c));
        EXPECT_EQ(session->state, State::error) << k.name;
        EXPECT_EQ(session->error, k.text) << k.name;
        EXPECT_FALSE(session->terminal->bufferText().contains(QStringLiteral("Connecting"))) << k.name;
        EXPECT_TRUE(session->terminal->bufferText().contains(QLatin1Char('[') + k.text + QLatin1Char(']'))) << k.name;
    }
    EXPECT_EQ(app->sessions().size(), 3) << "one jump host tab was never opened";
}

TEST_F(AppStateUnitTest, ALocalShellWithoutTheLocalTerminalServiceFailsWithItsText) {
    makeApp();
    auto s = openTab(QStringLiteral("local"));
    EXPECT_EQ(s->state, State::error);
    EXPECT_EQ(s->error, QStringLiteral("Local terminal is not available on this platform."));
    EXPECT_TRUE(
        s->terminal->bufferText().contains(QStringLiteral("[Local terminal is not available on this platform.]")));
}

TEST_F(AppStateUnitTest, RecentDirsKeyIsTheIdOfASavedConnectionElseUserHostPort) {
    runTask(storage->saveConnection(test::makeConnection(QStringLiteral("c1"))));
    makeApp();
    EXPECT_EQ(app->recentDirsKey(app->connections().first()), QStringLiteral("c1"));
    SSHConnection quick = test::makeConnection(QStringLiteral("unsaved"));
    quick.port = 2222;
    EXPECT_EQ(app->recentDirsKey(quick), QStringLiteral("u@host-unsaved:2222"));
}

TEST_F(AppStateUnitTest, Osc7SetsTheWorkingDirectoryOnlyWhileFollowingTheTerminal) {
    makeApp();
    auto s = openTab(QStringLiteral("a"));
    s->terminal->write(QStringLiteral("\x1b]7;file://h/srv/app\x07"));
    EXPECT_EQ(s->workingDirectory.value(), QStringLiteral("/srv/app"));
    test::waitUntil([&] { return !recentDirs.dirsFor(QStringLiteral("u@h-a:22")).isEmpty(); });
    EXPECT_EQ(recentDirs.dirsFor(QStringLiteral("u@h-a:22")), QStringList{QStringLiteral("/srv/app")});

    AppSettings settings = app->settings();
    settings.sftpFollowTerminal = false;
    runTask(app->updateSettings(settings));
    EXPECT_EQ(s->workingDirectory.value(), std::nullopt) << "turning following off clears it";
    s->terminal->write(QStringLiteral("\x1b]7;file://h/etc\x07"));
    EXPECT_EQ(s->workingDirectory.value(), std::nullopt);
    EXPECT_EQ(recentDirs.dirsFor(QStringLiteral("u@h-a:22")), QStringList{QStringLiteral("/srv/app")});
}

TEST_F(AppStateUnitTest, EnsureOpensANewTabWhenTheOnlyTabOfTheConnectionIsInError) {
    SSHConnection dead = test::makeConnection(QStringLiteral("dead"));
    dead.host = QStringLiteral("127.0.0.1");
    dead.port = 1;
    runTask(storage->saveConnection(dead));
    makeApp();
    auto first = runTask(app->openSession(dead));
    ASSERT_EQ(first->state, State::error);
    auto second = runTask(app->ensureSessionForConnection(dead.id));
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second->id, first->id);
    EXPECT_EQ(app->sessions().size(), 2);
    EXPECT_FALSE(second->openedAsBastion);
}

// A platform that grants the ssh folder and finds one key there.
class GrantingSshDirKeys : public SshDirKeysService {
public:
    QCoro::Task<bool> hasAccess() override { co_return true; }
    QCoro::Task<QList<SSHKeyPair>> discover() override {
        SSHKeyPair k;
        k.id = QStringLiteral("sshdir:id_work");
        k.name = QStringLiteral("work key");
        k.type = QStringLiteral("ed25519");
        k.source = SshKeySource::discovered;
        co_return QList<SSHKeyPair>{k};
    }
    QCoro::Task<std::optional<QString>> readPrivatePem(QString fileName) override {
        if (fileName == QLatin1String("id_work") || fileName == QLatin1String("id_other"))
            co_return QStringLiteral("PEM of ") + fileName;
        co_return std::nullopt;
    }
};

TEST_F(AppStateUnitTest, KeysOfTheSshFolderAreListedAfterTheStoredOnesAndResolvedFromTheirFiles) {
    GrantingSshDirKeys granting;
    AppStateCollaborators collab;
    collab.clock = &clock;
    collab.connectivity = connectivity;
    SSHKeyPair stored;
    stored.id = QStringLiteral("k1");
    stored.name = QStringLiteral("stored");
    stored.privateKey = QStringLiteral("STORED PEM");
    runTask(storage->saveKey(stored));
    AppState state(recentDirs, granting, *storage, collab);
    runTask(state.discoverSshDirKeys());
    EXPECT_TRUE(state.sshDirAccess());
    ASSERT_EQ(state.allKeys().size(), 2);
    EXPECT_EQ(state.allKeys().at(0).id, QStringLiteral("k1"));
    EXPECT_EQ(state.allKeys().at(1).id, QStringLiteral("sshdir:id_work"));

    const auto resolve = [&](const QString &id) {
        SSHConnection c = test::makeConnection(QStringLiteral("c"));
        c.privateKeyId = id;
        return runTask(state.resolveKeyPair(c));
    };
    EXPECT_EQ(resolve(QStringLiteral("k1"))->privateKey, QStringLiteral("STORED PEM"));
    const auto work = resolve(QStringLiteral("sshdir:id_work"));
    ASSERT_TRUE(work);
    EXPECT_EQ(work->privateKey, QStringLiteral("PEM of id_work"));
    EXPECT_EQ(work->name, QStringLiteral("work key"));
    EXPECT_EQ(work->type, QStringLiteral("ed25519"));
    const auto other = resolve(QStringLiteral("sshdir:id_other"));
    ASSERT_TRUE(other);
    EXPECT_EQ(other->name, QStringLiteral("id_other"));
    EXPECT_EQ(other->type, QStringLiteral("rsa"));
    EXPECT_EQ(other->createdAt.microsecondsSinceEpoch(), 0);
    EXPECT_FALSE(resolve(QStringLiteral("sshdir:missing")));
    EXPECT_FALSE(resolve(QStringLiteral("unknown")));
}

// --- state changes and host keys in the journal

TEST_F(AppStateUnitTest, JournalsOneConnectAndOneDisconnectPerConnectAcrossReconnects) {
    makeApp();
    auto s = openTab(QStringLiteral("a"));
    s->connection.username = QStringLiteral("ann");
    s->connection.host = QStringLiteral("db1");
    const auto connectFor = [&](qint64 ms) {
        s->connectedAt = clock.nowLocal();
        app->onSessionStateChanged(*s, State::connecting);
        app->onSessionStateChanged(*s, State::connected);
        app->onSessionStateChanged(*s, State::connected);  // reported twice: still one entry
        clock.advance(ms);
    };
    connectFor(65'000);
    app->onSessionStateChanged(*s, State::disconnected);
    app->onSessionStateChanged(*s, State::error);  // no second disconnect without a connect
    connectFor(3'725'000);
    app->onSessionStateChanged(*s, State::error);
    test::AppStateTest::settle();
    const auto connected = journalOf(JournalKind::connected);
    const auto disconnected = journalOf(JournalKind::disconnected);
    ASSERT_EQ(connected.size(), 2);
    ASSERT_EQ(disconnected.size(), 2);
    EXPECT_EQ(connected[0].text, QStringLiteral("ann@db1"));
    EXPECT_EQ(connected[0].connectionId, QStringLiteral("a"));
    EXPECT_EQ(disconnected[0].text, QStringLiteral("01:05"));
    EXPECT_EQ(metaValue(disconnected[0], QStringLiteral("seconds")), QStringLiteral("65"));
    EXPECT_EQ(disconnected[1].text, QStringLiteral("1:02:05"));

    // Background fleet sessions are never journalled.
    SSHSession ghost(s->connection, QStringLiteral("fleet:a:1"), std::make_shared<SessionTerminal>(100));
    app->onSessionStateChanged(ghost, State::connected);
    test::AppStateTest::settle();
    EXPECT_EQ(journalOf(JournalKind::connected).size(), 2);
}

// --- input fan-out

TEST_F(AppStateUnitTest, DispatchGoesToTheMultiexecGroupThenBroadcastTabsThenTheSessionAlone) {
    SSHConnection journalled = test::makeConnection(QStringLiteral("x"));
    makeApp();
    auto a = connectedTab(QStringLiteral("a"));
    auto b = connectedTab(QStringLiteral("b"));
    auto c = connectedTab(QStringLiteral("c"));
    auto d = connectedTab(QStringLiteral("d"));
    const auto reset = [&] { sent.clear(); };

    // Single: nothing broadcasts.
    app->dispatchKeystroke(*a, QStringLiteral("x"));
    EXPECT_EQ(sent, (QHash<QString, QString>{{QStringLiteral("a"), QStringLiteral("x")}}));

    // Broadcast: a and b on; typing in a reaches both, typing in c only c.
    app->toggleBroadcast(0);
    app->toggleBroadcast(1);
    EXPECT_EQ(app->broadcastTabCount(), 2);
    const int before = notifications;
    app->toggleBroadcast(9);
    EXPECT_EQ(notifications, before);
    reset();
    app->dispatchKeystroke(*a, QStringLiteral("y"));
    app->dispatchKeystroke(*c, QStringLiteral("z"));
    EXPECT_EQ(sent, (QHash<QString, QString>{{QStringLiteral("a"), QStringLiteral("y")},
                                             {QStringLiteral("b"), QStringLiteral("y")},
                                             {QStringLiteral("c"), QStringLiteral("z")}}));

    // Multiexec over b, c, d wins over broadcast for a member; one entry per line and target.
    ASSERT_TRUE(app->openMultiexecTab({b, c, d}));
    reset();
    app->dispatchKeystroke(*b, QStringLiteral("ls"));
    app->dispatchKeystroke(*b, QStringLiteral("\r"));
    EXPECT_EQ(sent, (QHash<QString, QString>{{QStringLiteral("b"), QStringLiteral("ls\r")},
                                             {QStringLiteral("c"), QStringLiteral("ls\r")},
                                             {QStringLiteral("d"), QStringLiteral("ls\r")}}));
    test::AppStateTest::settle();
    auto runs = journalOf(JournalKind::multiexecRun);
    ASSERT_EQ(runs.size(), 3);
    QStringList ids;
    for (const auto &e : runs) {
        EXPECT_EQ(e.text, QStringLiteral("ls"));
        EXPECT_EQ(metaValue(e, QStringLiteral("targets")), QStringLiteral("3"));
        ids << e.connectionId.value_or(QString());
    }
    ids.sort();
    EXPECT_EQ(ids, (QStringList{QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")}));

    // A non-member with broadcast on still broadcasts.
    reset();
    app->dispatchKeystroke(*a, QStringLiteral("q"));
    EXPECT_EQ(sent, (QHash<QString, QString>{{QStringLiteral("a"), QStringLiteral("q")},
                                             {QStringLiteral("b"), QStringLiteral("q")}}));

    // A member that disconnected is no target and the count drops.
    d->state = State::disconnected;
    app->dispatchKeystroke(*c, QStringLiteral("pwd\r"));
    test::AppStateTest::settle();
    runs = journalOf(JournalKind::multiexecRun);
    ASSERT_EQ(runs.size(), 5);
    EXPECT_EQ(metaValue(runs.last(), QStringLiteral("targets")), QStringLiteral("2"));

    // With the multiexec tab hidden, a member follows the broadcast rules again.
    app->setActiveTab(0);
    reset();
    app->dispatchKeystroke(*b, QStringLiteral("w"));
    EXPECT_EQ(sent, (QHash<QString, QString>{{QStringLiteral("a"), QStringLiteral("w")},
                                             {QStringLiteral("b"), QStringLiteral("w")}}));
}

TEST_F(AppStateUnitTest, TypedCommandsGoToTheHistoryAndToTheJournalOnlyWhereTheConnectionAsks) {
    makeApp();
    auto quiet = openTab(QStringLiteral("quiet"));
    auto loud = openTab(QStringLiteral("loud"));
    loud->connection.journalCommands = true;
    // The shells echoed what was typed.
    quiet->terminal->write(QStringLiteral("$ uptime"));
    loud->terminal->write(QStringLiteral("$ df -h"));
    app->onSessionCommand(*quiet, QStringLiteral("uptime"));
    app->onSessionCommand(*loud, QStringLiteral("df -h"));
    test::waitUntil([&] { return app->commandHistory().size() == 2; });
    EXPECT_EQ(app->commandHistory(), (QStringList{QStringLiteral("df -h"), QStringLiteral("uptime")}));
    const auto typed = journalOf(JournalKind::commandTyped);
    ASSERT_EQ(typed.size(), 1);
    EXPECT_EQ(typed[0].text, QStringLiteral("df -h"));
}

TEST_F(AppStateUnitTest, ALineTypedAtAPasswordPromptIsNeverRecorded) {
    const struct {
        const char *shown;
        bool secret;
    } prompts[] = {
        {"[sudo] password for ann: ", true},
        {"Password:", true},
        {"ann@db1's password: ", true},
        {"Enter passphrase for key '/home/ann/.ssh/id_ed25519': ", true},
        {"Password for 'https://ann@git.example.org':", true},
        {"Enter PIN for 'token': ", true},
        {"Enter password: ", true},
        // The words of the catalogue's other languages, and tokens and codes.
        {"Passwort:", true},
        {"[sudo] Passwort für ann: ", true},
        {"Kennwort: ", true},
        {"Mot de passe : ", true},
        {"[sudo] Mot de passe de ann : ", true},
        {"Contraseña: ", true},
        {"Senha: ", true},
        {"Palavra-passe: ", true},
        {"Password per ann: ", true},
        {"パスワード: ", true},
        {"パスワード：", true},
        {"비밀번호: ", true},
        {"[sudo] 密码： ", true},
        {"Enter pass phrase for key.pem:", true},
        {"Enter PEM pass phrase:", true},
        {"Phrase secrète : ", true},
        {"Verification code:", true},
        {"Código de verificación: ", true},
        {"Enter token:", true},
        {"Jeton : ", true},
        {"OTP: ", true},
        {"Enter OTP:", true},
        {"ann@db1:~$ ", false},
        {"Encoding: ", false},
        {"Tokenizer ready> ", false},
        {"ann@db1:~$ echo password: x", false},
        {"mysql> ", false},
        {"Pinging host:", false},
    };
    for (const auto &p : prompts) {
        EXPECT_EQ(AppState::endsInSecretPrompt(QString::fromUtf8(p.shown)), p.secret) << p.shown;
    }
    makeApp();
    auto s = openTab(QStringLiteral("a"));
    s->connection.journalCommands = true;
    s->terminal->write(QStringLiteral("\x1b[2J\x1b[H[sudo] password for ann: "));
    app->onSessionCommand(*s, QStringLiteral("hunter2"));
    s->terminal->write(QStringLiteral("\r\nann@db1:~$ ls"));
    app->onSessionCommand(*s, QStringLiteral("ls"));
    test::waitUntil([&] { return !app->commandHistory().isEmpty(); });
    // A command whose own echo ends like a prompt is an ordinary command.
    s->terminal->write(QStringLiteral("\r\nann@db1:~$ echo Password:"));
    app->onSessionCommand(*s, QStringLiteral("echo Password:"));
    test::waitUntil([&] { return app->commandHistory().size() == 2; });
    test::AppStateTest::settle();
    EXPECT_EQ(app->commandHistory(), (QStringList{QStringLiteral("echo Password:"), QStringLiteral("ls")}));
    const auto typed = journalOf(JournalKind::commandTyped);
    ASSERT_EQ(typed.size(), 2);
    EXPECT_EQ(typed[0].text, QStringLiteral("ls"));
}

TEST_F(AppStateUnitTest, ALineTheTerminalNeverEchoedIsASecretWhateverThePrompt) {
    makeApp();
    auto s = openTab(QStringLiteral("a"));
    s->connection.journalCommands = true;
    const auto recorded = [&] { return app->commandHistory(); };

    // Echo off at a prompt nobody recognises: nothing of the line shows, then or in the rows after.
    s->terminal->write(QStringLiteral("\x1b[2J\x1b[HVault unseal key> "));
    app->onSessionCommand(*s, QStringLiteral("s3cr3t-unseal"));
    for (int row = 0; row < 25; ++row) s->emitOutput(QStringLiteral("\r\nunsealed shard %1").arg(row));
    // A completed word still counts as the echo of what was typed.
    s->terminal->write(QStringLiteral("\r\nann@db1:~$ cd Documents/"));
    app->onSessionCommand(*s, QStringLiteral("cd Doc"));
    test::waitUntil([&] { return !recorded().isEmpty(); });
    // Typed or pasted faster than the echo: the echo that comes after Enter counts.
    s->terminal->write(QStringLiteral("\r\nann@db1:~$ echo af"));
    app->onSessionCommand(*s, QStringLiteral("echo after"));
    s->emitOutput(QStringLiteral("ter\r\nafter\r\n"));
    test::waitUntil([&] { return recorded().size() == 2; });
    test::AppStateTest::settle();
    EXPECT_EQ(recorded(), (QStringList{QStringLiteral("echo after"), QStringLiteral("cd Doc")}));

    // Typed ahead while a command ran, so echoed on an empty row, before its password prompt came:
    // `sleep 3; read -s -p "Password: " x`.
    s->terminal->write(QStringLiteral("\r\nann@db1:~$ sleep 3; read -s -p \"Password: \" x\r\nhunter2"));
    app->onSessionCommand(*s, QStringLiteral("hunter2"));
    s->emitOutput(QStringLiteral("\r\n"));
    s->emitOutput(QStringLiteral("\x1b[?2004lPassword: "));
    s->emitOutput(QStringLiteral("\r\nann@db1:~$ "));
    // Typed ahead too, but what follows is ordinary output: an ordinary command.
    s->terminal->write(QStringLiteral("\r\nann@db1:~$ make\r\nuptime"));
    app->onSessionCommand(*s, QStringLiteral("uptime"));
    s->emitOutput(QStringLiteral("\r\n"));
    s->emitOutput(QStringLiteral("cc -o app main.c\r\n"));
    test::waitUntil([&] { return recorded().size() == 3; });
    test::AppStateTest::settle();
    EXPECT_EQ(recorded(), (QStringList{QStringLiteral("uptime"), QStringLiteral("echo after"), QStringLiteral("cd Doc")}));
    QStringList journaled;
    for (const auto &e : journalOf(JournalKind::commandTyped)) journaled << e.text;
    EXPECT_FALSE(journaled.contains(QStringLiteral("hunter2")));
    EXPECT_FALSE(journaled.contains(QStringLiteral("s3cr3t-unseal")));
}

// --- reconnect

TEST_F(AppStateUnitTest, ReconnectTables) {
    const struct {
        int attempt;
        std::optional<std::chrono::seconds> delay;
    } delays[] = {{0, std::nullopt},
                  {1, std::chrono::seconds(2)},
                  {2, std::chrono::seconds(4)},
                  {3, std::chrono::seconds(8)},
                  {4, std::chrono::seconds(15)},
                  {5, std::chrono::seconds(30)},
                  {6, std::nullopt}};
    for (const auto &d : delays) EXPECT_EQ(AppState::reconnectDelay(d.attempt), d.delay) << d.attempt;
    using C = ConnectivityResult;
    const struct {
        QList<C> results;
        int max;
    } maxima[] = {{{C::mobile}, 2}, {{C::mobile, C::wifi}, 5}, {{C::mobile, C::ethernet}, 5}, {{C::wifi}, 5}, {{}, 5},
                  {{C::none}, 5},   {{C::mobile, C::vpn}, 2}};
    for (const auto &m : maxima) EXPECT_EQ(AppState::maxReconnectAttemptsFor(m.results), m.max);
}

// --- saved data

TEST_F(AppStateUnitTest, EditingAConnectionJournalsTheChangedFieldsOnly) {
    SSHConnection bastion = test::makeConnection(QStringLiteral("jb"), QStringLiteral("Jump box"));
    SSHConnection c = test::makeConnection(QStringLiteral("c1"), QStringLiteral("web"));
    c.host = QStringLiteral("a");
    c.port = 22;
    runTask(storage->saveConnection(bastion));
    makeApp();
    runTask(app->saveConnection(c));  // new: nothing journalled
    SSHConnection moved = c;
    moved.host = QStringLiteral("b");
    moved.port = 2222;
    runTask(app->saveConnection(moved));
    SSHConnection renamed = moved;
    renamed.name = QStringLiteral("web 2");
    runTask(app->saveConnection(renamed));
    SSHConnection jumped = renamed;
    jumped.proxyJumpId = bastion.id;
    runTask(app->saveConnection(jumped));

    const auto edits = journalOf(JournalKind::connectionEdited);
    ASSERT_EQ(edits.size(), 2);
    EXPECT_EQ(edits[0].text, QStringLiteral("a → b · 22 → 2222"));
    EXPECT_EQ(metaValue(edits[0], QStringLiteral("fields")), QStringLiteral("host,port"));
    EXPECT_EQ(edits[0].connectionId, QStringLiteral("c1"));
    EXPECT_EQ(edits[1].text, QStringLiteral("— → Jump box"));
    EXPECT_EQ(metaValue(edits[1], QStringLiteral("fields")), QStringLiteral("proxyJumpId"));
}

TEST_F(AppStateUnitTest, SavingAListedConnectionKeepsItsStoredSecrets) {
    SSHConnection c = test::makeConnection(QStringLiteral("c1"));
    c.password = QStringLiteral("pw-1");
    c.httpProxyHost = QStringLiteral("proxy");
    c.httpProxyPassword = QStringLiteral("proxy-pw");
    runTask(storage->saveConnection(c));
    makeApp();
    const SSHConnection listed = app->connections().first();
    ASSERT_FALSE(listed.password) << "listed records never carry their secrets";

    SSHConnection grouped = listed;
    grouped.group = QStringLiteral("prod");
    grouped.inFleet = true;
    runTask(app->saveConnection(grouped));
    EXPECT_EQ(runTask(storage->readConnectionPassword(c.id)), QStringLiteral("pw-1"));
    EXPECT_EQ(runTask(storage->readConnectionProxyPassword(c.id)), QStringLiteral("proxy-pw"));
    EXPECT_EQ(app->connections().first().group, QStringLiteral("prod"));

    // A duplicate starts from the listed record and carries the secrets over.
    SSHConnection duplicate = runTask(app->loadConnectionSecrets(listed));
    duplicate.id = QStringLiteral("c2");
    runTask(app->saveConnection(duplicate));
    EXPECT_EQ(runTask(storage->readConnectionPassword(QStringLiteral("c2"))), QStringLiteral("pw-1"));

    // An explicitly empty password still deletes the stored one.
    SSHConnection cleared = listed;
    cleared.password = QString();
    runTask(app->saveConnection(cleared));
    EXPECT_EQ(runTask(storage->readConnectionPassword(c.id)), std::nullopt);
    EXPECT_EQ(runTask(storage->readConnectionProxyPassword(c.id)), QStringLiteral("proxy-pw"));
}

TEST_F(AppStateUnitTest, SavingAKeyJournalsOnlyTheFirstTime) {
    makeApp();
    SSHKeyPair key;
    key.id = QStringLiteral("k1");
    key.name = QStringLiteral("laptop");
    key.type = QStringLiteral("ed25519");
    key.privateKey = QStringLiteral("PRIVATE");
    runTask(app->saveKey(key));
    runTask(app->saveKey(key));
    const auto created = journalOf(JournalKind::sshKeyCreated);
    ASSERT_EQ(created.size(), 1);
    EXPECT_EQ(created[0].text, QStringLiteral("laptop (ed25519)"));
    EXPECT_EQ(metaValue(created[0], QStringLiteral("keyId")), QStringLiteral("k1"));
    EXPECT_EQ(created[0].connectionId, std::nullopt);
    EXPECT_EQ(test::idsOf(app->keys()), QStringList{QStringLiteral("k1")});
}

TEST_F(AppStateUnitTest, GroupsToolsAndPathHistoriesKeepTheirOrderAndLimits) {
    makeApp();
    runTask(app->toggleConnectionGroup(QStringLiteral("prod")));
    runTask(app->toggleConnectionGroup(QStringLiteral("dev")));
    runTask(app->toggleConnectionGroup(QStringLiteral("prod")));
    EXPECT_EQ(app->settings().collapsedGroups, QStringList{QStringLiteral("dev")});
    runTask(app->toggleConnectionGroup(QStringLiteral("prod")));
    EXPECT_EQ(app->settings().collapsedGroups, (QStringList{QStringLiteral("dev"), QStringLiteral("prod")}));

    for (int i = 0; i < 11; ++i) runTask(app->recordToolAccess(ToolId(i)));
    EXPECT_EQ(app->recentTools().size(), 10);
    EXPECT_EQ(app->recentTools().first(), ToolId(10));
    EXPECT_FALSE(app->recentTools().contains(ToolId(0))) << "the least recently used one went";
    runTask(app->recordToolAccess(ToolId(5)));
    EXPECT_EQ(app->recentTools().size(), 10);
    EXPECT_EQ(app->recentTools().first(), ToolId(5));
    EXPECT_EQ(app->recentTools().count(ToolId(5)), 1);

    app->addSqliteDbPath(QStringLiteral("  /srv/a.db  "));
    app->addSqliteDbPath(QStringLiteral("/srv/a.db"));
    app->addSqliteDbPath(QStringLiteral("   "));
    EXPECT_EQ(app->sqliteDbPaths(), QStringList{QStringLiteral("/srv/a.db")});
    for (int i = 0; i < 31; ++i) app->addMultitailLogPath(QStringLiteral("/var/log/%1.log").arg(i));
    EXPECT_EQ(app->multitailLogPaths().size(), 30);
    EXPECT_EQ(app->multitailLogPaths().first(), QStringLiteral("/var/log/30.log"));
    EXPECT_FALSE(app->multitailLogPaths().contains(QStringLiteral("/var/log/0.log")));
    test::waitUntil([&] { return storage->getMultitailLogHistory().size() == 30; });
    EXPECT_EQ(storage->getMultitailLogHistory(), app->multitailLogPaths());
}

TEST_F(AppStateUnitTest, NotesThemesKnownHostsAndAccessors) {
    runTask(storage->saveKnownHost(KnownHost{QStringLiteral("h"), 22, QStringLiteral("ssh-ed25519"),
                                             QStringLiteral("MD5:00"), clock.nowLocal(), std::nullopt}));
    makeApp();
    ASSERT_EQ(app->knownHosts().size(), 1);
    runTask(app->clearAllKnownHosts());
    EXPECT_TRUE(app->knownHosts().isEmpty());

    const Note note = runTask(app->createNote(QStringLiteral("c1"), QStringLiteral("todo"), QStringLiteral("- [ ] a")));
    EXPECT_TRUE(app->hasPendingChecklist(QStringLiteral("c1")));
    EXPECT_FALSE(app->hasPendingChecklist(QStringLiteral("c2")));
    runTask(app->toggleNoteCheckbox(note.id, 0));
    EXPECT_FALSE(app->hasPendingChecklist(QStringLiteral("c1")));

    ShellTheme custom = terminalThemes().first().second;
    custom.name = QStringLiteral("My dracula");
    runTask(app->importCustomTheme(QStringLiteral("dracula"), custom));
    runTask(app->importCustomTheme(QStringLiteral("mine"), custom));
    const ThemesById all = app->allThemes();
    EXPECT_EQ(all.size(), terminalThemes().size() + 1);
    for (const auto &[id, theme] : all) {
        if (id == QLatin1String("dracula")) {
            EXPECT_EQ(theme.name, QStringLiteral("My dracula"));
        }
    }
}

}  // namespace
}  // namespace qo
