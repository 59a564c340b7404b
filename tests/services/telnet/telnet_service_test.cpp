#include "services/session/telnet_service.h"

#include "scripted_telnet_server.h"
#include "services/recording/session_recorder.h"
#include "support/fake_clock.h"
#include "support/qt_print.h"
#include "support/run_task.h"
#include "support/stalled_listener.h"
#include "support/telnetd_fixture.h"
#include "support/temp_home.h"

#include <QCoroTask>
#include <QFile>

#include <gtest/gtest.h>

namespace qo {
namespace {

using test::runTask;
using test::bytes;
using test::waitUntil;

// A telnet tab as the central state drives it: typed text goes to the session's writer, and every
// report is kept.
class TelnetServiceTest : public ::testing::Test {
public:
    std::shared_ptr<SSHSession> makeSession(const QString &host, qint64 port) {
        SSHConnection connection;
        connection.id = QStringLiteral("c1");
        connection.name = QStringLiteral("router");
        connection.host = host;
        connection.port = port;
        connection.protocol = ConnectionProtocol::telnet;
        auto s = std::make_shared<SSHSession>(connection, QStringLiteral("s1"), std::make_shared<SessionTerminal>(500));
        output = s->output().listen([this](const QString &text) { outputText += text; });
        return s;
    }
    QCoro::Task<void> connect(TelnetService &service) {
        return service.connect(
            session, [this](SSHSession &, const QString &line) { commands.append(line); },
            [](SSHSession &s, const QString &text) { s.writeStdin(text); },
            [this](SessionState state) { states.append(state); });
    }
    // The terminal's lines without the empty rows below the text.
    // A session connected to the scripted server.
    void connectToServer() {
        session = makeSession(QStringLiteral("127.0.0.1"), server.port());
        runTask(connect(service));
        ASSERT_TRUE(server.waitForClient());
    }
    QString screen() const {
        QString text = session->terminal->bufferText();
        while (text.endsWith(QLatin1Char('\n'))) text.chop(1);
        return text;
    }

    test::TempHome home;
    test::ScriptedTelnetServer server;
    TelnetService service;
    std::shared_ptr<SSHSession> session;
    Subscription output;
    QString outputText;
    QStringList commands;
    QList<SessionState> states;
};

// The whole road against a real server, with a recording running: the server's text reaches the
// terminal and the session's output, so the recording holds it.
TEST_F(TelnetServiceTest, RunsASessionOnARealServerAndItsOutputIsRecorded) {
    test::TelnetdFixture telnetd;
    ASSERT_TRUE(telnetd.isRunning()) << telnetd.error().toStdString();
    session = makeSession(QStringLiteral("127.0.0.1"), telnetd.port());
    SessionRecorder recorder(session);
    runTask(connect(service));
    EXPECT_EQ(states, (QList<SessionState>{SessionState::connecting, SessionState::connected}));
    EXPECT_EQ(session->state, SessionState::connected);
    EXPECT_TRUE(session->connectedAt.has_value());
    EXPECT_TRUE(session->kill);
    EXPECT_TRUE(screen().startsWith(QStringLiteral("Telnet connecting to 127.0.0.1:%1...\n"
                                                   "[plaintext \u2014 do NOT enter sensitive credentials over public "
                                                   "networks]")
                                        .arg(telnetd.port())))
        << screen().toStdString();

    const QString file = runTask(recorder.start());
    ASSERT_TRUE(waitUntil([&] { return screen().contains(test::TelnetdFixture::prompt()); })) << screen().toStdString();
    session->terminal->textInput(QStringLiteral("printf 'sum-%d caf\\303\\251\\n' $((40+2))\r"));
    ASSERT_TRUE(waitUntil([&] { return outputText.contains(QStringLiteral("sum-42 caf\u00e9")); })) << outputText.toStdString();
    EXPECT_TRUE(screen().contains(QStringLiteral("sum-42 caf\u00e9")));
    EXPECT_EQ(commands, QStringList{QStringLiteral("printf 'sum-%d caf\\303\\251\\n' $((40+2))")});

    session->terminal->textInput(QStringLiteral("exit\r"));
    ASSERT_TRUE(waitUntil([&] { return session->state == SessionState::disconnected; })) << screen().toStdString();
    EXPECT_EQ(states.last(), SessionState::disconnected);
    EXPECT_EQ(states.size(), 3);
    EXPECT_TRUE(screen().endsWith(QStringLiteral("\n[Telnet connection closed]"))) << screen().toStdString();
    // The closing line is the service's own, not output of the session.
    EXPECT_FALSE(outputText.contains(QStringLiteral("Telnet connection closed")));

    runTask(recorder.stop());
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString recorded = QString::fromUtf8(f.readAll());
    EXPECT_TRUE(recorded.contains(QStringLiteral("sum-42 caf\u00e9\r\n"))) << recorded.toStdString();
    EXPECT_TRUE(recorded.contains(test::TelnetdFixture::prompt()));
}

TEST_F(TelnetServiceTest, RefusesOptionsAndShowsTextSplitBetweenReads) {
    connectToServer();

    server.send("login" + bytes({255}));
    ASSERT_TRUE(waitUntil([&] { return outputText == QStringLiteral("login"); }));
    server.send(bytes({253, 24, 255, 250, 24, 1}));
    ASSERT_TRUE(server.waitForReceived(3));
    server.send(bytes({'x', 255, 240}) + ": \xe2\x82");
    ASSERT_TRUE(waitUntil([&] { return outputText == QStringLiteral("login: "); }));
    server.send("\xac");
    ASSERT_TRUE(waitUntil([&] { return outputText == QStringLiteral("login: \u20ac"); }));
    EXPECT_TRUE(screen().contains(QStringLiteral("login: \u20ac")));
    EXPECT_EQ(server.received(), bytes({255, 252, 24}));

    // Enter goes out as CR, unchanged, and still completes the command line.
    session->terminal->textInput(QStringLiteral("admin\r"));
    ASSERT_TRUE(server.waitForReceived(9));
    EXPECT_EQ(server.received().mid(3), QByteArray("admin\r"));
    EXPECT_EQ(commands, QStringList{QStringLiteral("admin")});

    server.closeClient();
    ASSERT_TRUE(waitUntil([&] { return session->state == SessionState::disconnected; }));
    EXPECT_EQ(states, (QList<SessionState>{SessionState::connecting, SessionState::connected,
                                           SessionState::disconnected}));
}

TEST_F(TelnetServiceTest, AFailedConnectEndsInErrorWithItsLine) {
    const quint16 closedPort = test::closedTcpPort();
    const struct {
        const char *name;
        QString host;
        quint16 port;
        QString error;
    } cases[] = {
        {"refused", QStringLiteral("127.0.0.1"), closedPort, QStringLiteral("Connection refused")},
        {"a line break in the host", QStringLiteral("127.0.0.1\r\nHELO"), server.port(),
         QStringLiteral("The host name contains a line break")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        states.clear();
        session = makeSession(c.host, c.port);
        runTask(connect(service));
        EXPECT_EQ(states, (QList<SessionState>{SessionState::connecting, SessionState::error}));
        EXPECT_EQ(session->state, SessionState::error);
        EXPECT_EQ(session->error, c.error);
        EXPECT_TRUE(screen().endsWith(QStringLiteral("\n[Telnet connection failed: ") + c.error + QLatin1Char(']')))
            << screen().toStdString();
        EXPECT_FALSE(session->stdinWriter);
        EXPECT_FALSE(session->connectedAt.has_value());
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(server.connections(), 0);
}

TEST_F(TelnetServiceTest, TimesOutAfterFifteenSeconds) {
    test::StalledListener stalled;
    ASSERT_TRUE(stalled.isValid());
    test::FakeClock clock;
    TelnetService slowService(clock);
    session = makeSession(QStringLiteral("127.0.0.1"), stalled.port());
    bool done = false;
    [](TelnetServiceTest *t, TelnetService &s, bool &d) -> QCoro::Task<void> {
        co_await t->connect(s);
        d = true;
    }(this, slowService, done);
    clock.advance(std::chrono::seconds(15));
    ASSERT_TRUE(waitUntil([&] { return done; }));
    EXPECT_EQ(session->error, QStringLiteral("Connection timed out"));
    EXPECT_EQ(states, (QList<SessionState>{SessionState::connecting, SessionState::error}));
}

// The user closes the tab while the connection is being made: the connect stops there and the
// session hears nothing more from it.
TEST_F(TelnetServiceTest, ASessionClosedWhileConnectingIsLeftAlone) {
    session = makeSession(QStringLiteral("127.0.0.1"), server.port());
    QCoro::Task<void> connecting = connect(service);
    session->markClosedByUser();
    session->state = SessionState::disconnected;
    runTask(std::move(connecting));
    EXPECT_EQ(states, QList<SessionState>{SessionState::connecting});
    EXPECT_EQ(session->state, SessionState::disconnected);
    EXPECT_FALSE(session->stdinWriter);
    ASSERT_TRUE(server.waitForClient());
    ASSERT_TRUE(waitUntil([&] { return server.clientGone(); }));
}

TEST_F(TelnetServiceTest, KillTearsTheConnectionDownSilently) {
    connectToServer();
    // As the user's disconnect does it.
    session->markClosedByUser();
    session->kill();
    ASSERT_TRUE(waitUntil([&] { return server.clientGone(); }));
    session->writeStdin(QStringLiteral("lost\r"));
    for (int i = 0; i < 10; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_EQ(states, (QList<SessionState>{SessionState::connecting, SessionState::connected}));
    EXPECT_TRUE(server.received().isEmpty());
}

// Connecting again replaces the earlier connection: its socket is closed and what it still
// reports is dropped.
TEST_F(TelnetServiceTest, ReconnectingReplacesTheEarlierConnection) {
    connectToServer();
    runTask(connect(service));
    ASSERT_TRUE(waitUntil([&] { return server.connections() == 2; }));
    EXPECT_EQ(states, (QList<SessionState>{SessionState::connecting, SessionState::connected, SessionState::connecting,
                                           SessionState::connected}));
    session->writeStdin(QStringLiteral("second\r"));
    ASSERT_TRUE(server.waitForReceived(7));
    EXPECT_EQ(server.received(), QByteArray("second\r"));
}

}  // namespace
}  // namespace qo
