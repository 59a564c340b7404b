// The multiexec group: who receives typed text, who is evicted as dead, and when listeners hear.

#include "services/multiexec/multiexec_controller.h"

#include "support/qt_print.h"

#include <gtest/gtest.h>

namespace qo {
namespace {

using SessionPtr = MultiexecController::SessionPtr;

struct Member {
    SessionPtr session;
    QString received;
};

class MultiexecControllerTest : public ::testing::Test {
protected:
    MultiexecControllerTest() {
        QObject::connect(&controller, &MultiexecController::changed, [this] { ++notifications; });
        controller.onEvicted = [this](const SessionPtr &s) { evicted << s->id; };
    }
    SessionPtr member(const QString &id, SessionState state = SessionState::connected) {
        auto s = std::make_shared<SSHSession>(SSHConnection{}, id, std::make_shared<SessionTerminal>(100));
        s->state = state;
        s->stdinWriter = [this, id](const QString &text) { received[id] += text; };
        return s;
    }
    static QStringList ids(const QList<SessionPtr> &sessions) {
        QStringList out;
        for (const auto &s : sessions) out << s->id;
        return out;
    }

    MultiexecController controller;
    int notifications = 0;
    QStringList evicted;
    QHash<QString, QString> received;
};

TEST_F(MultiexecControllerTest, EnterKeepsTheFirstOfEachIdAndAlwaysNotifies) {
    auto a = member(QStringLiteral("a"));
    auto a2 = member(QStringLiteral("a"));
    auto b = member(QStringLiteral("b"));
    controller.enter({a, b, a2});
    EXPECT_EQ(ids(controller.sessions()), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_EQ(controller.sessions().first(), a);
    EXPECT_TRUE(controller.isActive());
    controller.enter({});
    EXPECT_FALSE(controller.isActive());
    EXPECT_EQ(notifications, 2);

    // The copy handed out does not follow later changes.
    controller.enter({a, b});
    const auto copy = controller.sessions();
    controller.remove(*a);
    EXPECT_EQ(copy.size(), 2);
}

TEST_F(MultiexecControllerTest, BroadcastWritesToConnectedMembersAndEvictsTheDead) {
    auto live = member(QStringLiteral("live"));
    auto waiting = member(QStringLiteral("waiting"), SessionState::connecting);
    auto closed = member(QStringLiteral("closed"));
    closed->markClosedByUser();  // still reads connected
    auto failed = member(QStringLiteral("failed"), SessionState::error);
    auto dropped = member(QStringLiteral("dropped"), SessionState::disconnected);

    EXPECT_TRUE(controller.broadcast(QStringLiteral("x")).isEmpty()) << "inactive";
    EXPECT_TRUE(received.isEmpty());

    controller.enter({live, waiting, closed, failed, dropped});
    notifications = 0;
    EXPECT_EQ(ids(controller.broadcast(QStringLiteral("ls\r"))), QStringList{QStringLiteral("live")});
    EXPECT_EQ(received, (QHash<QString, QString>{{QStringLiteral("live"), QStringLiteral("ls\r")}}));
    EXPECT_EQ(evicted, (QStringList{QStringLiteral("closed"), QStringLiteral("failed"), QStringLiteral("dropped")}));
    EXPECT_EQ(ids(controller.sessions()), (QStringList{QStringLiteral("live"), QStringLiteral("waiting")}));
    EXPECT_EQ(notifications, 1);

    // The connecting member takes part once it is connected; no eviction, no notification.
    waiting->state = SessionState::connected;
    EXPECT_EQ(controller.broadcast(QStringLiteral("y")).size(), 2);
    EXPECT_EQ(notifications, 1);

    // Every member dead: nothing written, the group empties and turns inactive.
    live->state = SessionState::error;
    waiting->state = SessionState::disconnected;
    received.clear();
    EXPECT_TRUE(controller.broadcast(QStringLiteral("z")).isEmpty());
    EXPECT_TRUE(received.isEmpty());
    EXPECT_FALSE(controller.isActive());
    EXPECT_EQ(notifications, 2);
}

TEST_F(MultiexecControllerTest, RemoveNotifiesOnlyWhenSomethingWentAndEndsWithTheLastMember) {
    auto a = member(QStringLiteral("a"));
    auto stranger = member(QStringLiteral("s"));
    controller.enter({a});
    notifications = 0;
    controller.remove(*stranger);
    EXPECT_EQ(notifications, 0);
    EXPECT_TRUE(controller.contains(*a));
    controller.remove(*a);
    EXPECT_EQ(notifications, 1);
    EXPECT_FALSE(controller.isActive());
    controller.exit();
    EXPECT_EQ(notifications, 2);
}

}  // namespace
}  // namespace qo
