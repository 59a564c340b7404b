#include "services/session/telnet_link.h"

#include "platform/net/net_error.h"
#include "scripted_telnet_server.h"
#include "support/fake_clock.h"
#include "support/run_task.h"
#include "support/stalled_listener.h"
#include "support/telnetd_fixture.h"

#include <QCoroTask>

#include <gtest/gtest.h>

namespace qo {
namespace {

using namespace std::chrono_literals;
using test::runTask;
using test::bytes;
using test::waitUntil;

// What a link reported.
struct Events {
    explicit Events(TelnetLink &link) {
        QObject::connect(&link, &TelnetLink::textReceived, [this](const QString &t) { text += t; });
        QObject::connect(&link, &TelnetLink::ended, [this] { ++ended; });
        QObject::connect(&link, &TelnetLink::failed, [this](const QString &e) { failures.append(e); });
    }
    QString text;
    int ended = 0;
    QStringList failures;
};

// An open() that runs while the test moves the clock or tears the link down.
struct Opening {
    bool done = false;
    QString error;
};

std::shared_ptr<Opening> startOpening(TelnetLink &link, quint16 port) {
    auto state = std::make_shared<Opening>();
    [](TelnetLink &l, quint16 p, std::shared_ptr<Opening> s) -> QCoro::Task<void> {
        try {
            co_await l.open(QStringLiteral("127.0.0.1"), p);
        } catch (const NetError &e) {
            s->error = e.text();
        }
        s->done = true;
    }(link, port, state);
    return state;
}

QString openError(TelnetLink &link, const QString &host, qint64 port) {
    try {
        runTask(link.open(host, port));
    } catch (const NetError &e) {
        return e.text();
    }
    return QStringLiteral("(opened)");
}

// A link opened to a scripted server.
class TelnetOpenLinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        runTask(link.open(QStringLiteral("127.0.0.1"), server.port()));
        ASSERT_TRUE(server.waitForClient());
    }
    test::ScriptedTelnetServer server;
    TelnetLink link;
    Events events{link};
};

TEST_F(TelnetOpenLinkTest, RefusesTheServersOptionsInOneWriteInOrder) {
    server.send(bytes({255, 253, 24, 255, 251, 1}) + "hi");
    ASSERT_TRUE(server.waitForReceived(6));
    ASSERT_TRUE(waitUntil([&] { return events.text == QStringLiteral("hi"); }));
    EXPECT_EQ(server.reads().first().toHex(' '), bytes({255, 252, 24, 255, 254, 1}).toHex(' '));
}

// The network may cut a command or a character anywhere; the link must read on where it stopped.
// Each piece is sent only after the link has handled the one before, so the reads are really apart.
TEST_F(TelnetOpenLinkTest, UnderstandsCommandsAndCharactersSplitBetweenReads) {
    server.send("a" + bytes({255}));
    ASSERT_TRUE(waitUntil([&] { return events.text == QStringLiteral("a"); }));
    server.send(bytes({253, 24}) + "b" + bytes({255, 250, 24, 1}));
    ASSERT_TRUE(waitUntil([&] { return events.text == QStringLiteral("ab"); }));
    server.send("secret" + bytes({255, 240}) + "c\xc3");
    ASSERT_TRUE(waitUntil([&] { return events.text == QStringLiteral("abc"); }));
    server.send("\xa9" + bytes({255}));
    ASSERT_TRUE(waitUntil([&] { return events.text == QStringLiteral("abc\u00e9"); }));
    server.send(bytes({255}) + "!");
    ASSERT_TRUE(waitUntil([&] { return events.text.size() == 6; }));

    EXPECT_EQ(events.text, QStringLiteral("abc\u00e9\ufffd!"));
    ASSERT_TRUE(server.waitForReceived(3));
    EXPECT_EQ(server.received().toHex(' '), bytes({255, 252, 24}).toHex(' '));
}

TEST_F(TelnetOpenLinkTest, SendsTypedTextAsUtf8Unchanged) {
    link.sendText(QStringLiteral("caf\u00e9 \U0001F600\r"));
    ASSERT_TRUE(server.waitForReceived(11));
    EXPECT_EQ(server.received(), QByteArray("caf\xc3\xa9 \xf0\x9f\x98\x80\r"));
}

TEST_F(TelnetOpenLinkTest, ReportsTheServersCloseOnceAfterTheLastText) {
    QStringList order;
    QObject::connect(&link, &TelnetLink::textReceived, [&](const QString &t) { order.append(t); });
    QObject::connect(&link, &TelnetLink::ended, [&] { order.append(QStringLiteral("<end>")); });
    // The last character is cut short by the close: it still shows, as replacement characters.
    server.send("bye\xe2\x82");
    server.closeClient();
    ASSERT_TRUE(waitUntil([&] { return events.ended > 0; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(events.ended, 1);
    EXPECT_TRUE(events.failures.isEmpty());
    EXPECT_EQ(order.join(QString()), QStringLiteral("bye") + QString::fromUtf8("\xe2\x82") + QStringLiteral("<end>"));
    EXPECT_FALSE(link.isConnected());
    link.sendText(QStringLiteral("ignored"));
}

TEST(TelnetLinkTest, FailsToOpenWithAClearError) {
    test::ScriptedTelnetServer server;
    const quint16 closedPort = test::closedTcpPort();
    const struct {
        const char *name;
        QString host;
        qint64 port;
        QString error;
    } cases[] = {
        {"refused", QStringLiteral("127.0.0.1"), closedPort, QStringLiteral("Connection refused")},
        {"CR in the host", QStringLiteral("127.0.0.1\rX"), server.port(),
         QStringLiteral("The host name contains a line break")},
        {"LF in the host", QStringLiteral("127.0.0.1\n"), server.port(),
         QStringLiteral("The host name contains a line break")},
        {"port 0", QStringLiteral("127.0.0.1"), 0, QStringLiteral("Invalid port 0")},
        {"port too large", QStringLiteral("127.0.0.1"), 70000, QStringLiteral("Invalid port 70000")},
        {"unknown name", QStringLiteral("no-such-host.invalid"), 23, QStringLiteral("Host not found")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TelnetLink link;
        EXPECT_EQ(openError(link, c.host, c.port), c.error);
        EXPECT_FALSE(link.isConnected());
    }
    QCoreApplication::processEvents();
    // Nothing reached the server for the refused host names.
    EXPECT_EQ(server.connections(), 0);
}

TEST(TelnetLinkTest, GivesUpAfterTheConnectTimeOut) {
    test::StalledListener stalled;
    ASSERT_TRUE(stalled.isValid());
    test::FakeClock clock;
    TelnetLink link(clock);
    auto opening = startOpening(link, stalled.port());
    clock.advance(TelnetLink::kConnectTimeout - 1ms);
    QCoreApplication::processEvents();
    EXPECT_FALSE(opening->done);
    clock.advance(1ms);
    ASSERT_TRUE(waitUntil([&] { return opening->done; }));
    EXPECT_EQ(opening->error, QStringLiteral("Connection timed out"));
}

TEST(TelnetLinkTest, DestroyWhileOpeningEndsTheWait) {
    test::StalledListener stalled;
    ASSERT_TRUE(stalled.isValid());
    auto link = std::make_unique<TelnetLink>();
    auto opening = startOpening(*link, stalled.port());
    link->destroy();
    ASSERT_TRUE(waitUntil([&] { return opening->done; }));
    EXPECT_EQ(opening->error, QStringLiteral("Connection closed"));

    // Deleting the link while a caller waits also ends the wait.
    auto link2 = std::make_unique<TelnetLink>();
    auto opening2 = startOpening(*link2, stalled.port());
    link2.reset();
    ASSERT_TRUE(waitUntil([&] { return opening2->done; }));
    EXPECT_EQ(opening2->error, QStringLiteral("Connection closed"));
}

TEST_F(TelnetOpenLinkTest, DestroyAfterOpeningSilencesTheLink) {
    link.destroy();
    EXPECT_FALSE(link.isConnected());
    server.send("late");
    server.closeClient();
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_TRUE(events.text.isEmpty());
    EXPECT_EQ(events.ended, 0);
    EXPECT_TRUE(events.failures.isEmpty());
}

TEST(TelnetLinkTest, TalksToARealTelnetServer) {
    test::TelnetdFixture telnetd;
    ASSERT_TRUE(telnetd.isRunning()) << telnetd.error().toStdString();
    TelnetLink link;
    Events events(link);
    runTask(link.open(QStringLiteral("127.0.0.1"), telnetd.port()));
    ASSERT_TRUE(waitUntil([&] { return events.text.contains(test::TelnetdFixture::prompt()); }))
        << events.text.toStdString() << telnetd.log().toStdString();
    // The typed line stays ASCII: telnetd may strip the eighth bit of input until its own set-up is
    // done, as the network virtual terminal is 7-bit. Its output is 8-bit clean.
    link.sendText(QStringLiteral("printf 'sum-%d caf\\303\\251\\n' $((40+2))\r"));
    ASSERT_TRUE(waitUntil([&] { return events.text.contains(QStringLiteral("sum-42 caf\u00e9")); }))
        << events.text.toStdString();
    // Whatever the server negotiates, no telnet command reaches the text.
    EXPECT_FALSE(events.text.contains(QChar(0xFFFD)));
    link.sendText(QStringLiteral("exit\r"));
    ASSERT_TRUE(waitUntil([&] { return events.ended == 1; })) << events.text.toStdString();
    EXPECT_TRUE(events.failures.isEmpty());
}

}  // namespace
}  // namespace qo
