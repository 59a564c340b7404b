#include "services/local_terminal/local_sshd_probe.h"

#include "support/net_util.h"
#include "support/run_task.h"
#include "support/sshd_fixture.h"

#include <qcoro/qcorotask.h>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

namespace qo {
namespace {

using namespace std::chrono_literals;

// A server on 127.0.0.1 that greets each client with fixed bytes and then closes or stays open.
class Greeter {
public:
    Greeter(QByteArray greeting, bool closeAfter) {
        server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server, &QTcpServer::newConnection, [this, greeting, closeAfter] {
            while (QTcpSocket *client = server.nextPendingConnection()) {
                if (!greeting.isEmpty()) client->write(greeting);
                client->flush();
                if (closeAfter) client->disconnectFromHost();
            }
        });
    }
    quint16 port() const { return server.serverPort(); }
    QTcpServer server;
};

TEST(ProbeLocalSshdTest, AnswersByTheFirstLine) {
    const struct {
        const char *name;
        QByteArray greeting;
        bool closeAfter;
        bool expected;
    } cases[] = {
        {"ssh greeting", "SSH-2.0-OpenSSH_9.2\r\n", false, true},
        {"ssh greeting in two lines", "SSH-2.0-x\nmore\n", false, true},
        {"ssh greeting without line end, then closed", "SSH-2.0-x", true, true},
        {"another protocol", "HTTP/1.1 400 Bad Request\r\n", false, false},
        {"a banner line first", "hello\r\nSSH-2.0-x\r\n", false, false},
        {"not UTF-8", "SSH-\xff\xfe\r\n", false, false},
        {"closed before a line", "", true, false},
        {"no line within the time-out", "SSH-2.0-x", false, false},
        {"silent", "", false, false},
    };
    for (const auto &c : cases) {
        Greeter greeter(c.greeting, c.closeAfter);
        EXPECT_EQ(test::runTask(probeLocalSshd(QStringLiteral("127.0.0.1"), greeter.port(), 300ms)), c.expected)
            << c.name;
    }
}

TEST(ProbeLocalSshdTest, AnswersFalseWhenNothingListens) {
    EXPECT_FALSE(test::runTask(probeLocalSshd(QStringLiteral("127.0.0.1"), test::freeTcpPort(), 300ms)));
}

TEST(ProbeLocalSshdTest, AnswersFalseWhenTheConnectorFails) {
    const SocketConnector failing = [](QString, quint16,
                                       std::chrono::milliseconds) -> QCoro::Task<std::unique_ptr<QAbstractSocket>> {
        throw std::runtime_error("connect timed out");
        co_return std::unique_ptr<QAbstractSocket>();
    };
    EXPECT_FALSE(test::runTask(probeLocalSshd(QStringLiteral("127.0.0.1"), 22, 300ms, failing)));
}

TEST(ProbeLocalSshdTest, RecognisesARealSshServer) {
    test::SshdFixture sshd;
    ASSERT_TRUE(sshd.isRunning()) << sshd.error().toStdString();
    EXPECT_TRUE(test::runTask(probeLocalSshd(sshd.host(), sshd.port())));
}

}  // namespace
}  // namespace qo
