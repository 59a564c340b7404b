// Opening a connection's jump host: cycles and missing jump hosts fail before anything is opened,
// and a jump host that does not connect is never bypassed.

#include "services/session/jump_host_chain.h"

#include "platform/ssh/ssh_client.h"

#include "support/qt_print.h"
#include "support/run_task.h"

#include <QCoroTask>
#include <QHash>

#include <gtest/gtest.h>

namespace qo {
namespace {

using test::runTask;

SSHConnection conn(const QString &id, const std::optional<QString> &jump = std::nullopt) {
    SSHConnection c;
    c.id = id;
    c.name = QStringLiteral("name-") + id;
    c.host = QStringLiteral("host-") + id;
    c.proxyJumpId = jump;
    return c;
}

// Resolves chains the way the central state does: each jump host is opened with the chain so far,
// and it connects only when its own jump host (if any) resolved.
class Chains {
public:
    void add(const SSHConnection &c) { m_loaded.insert(c.id, c); }
    // Ids that refuse to connect even with a good chain.
    QSet<QString> unreachable;
    QStringList opened;

    JumpHostResolution resolve(const SSHConnection &c, std::optional<QSet<QString>> visited = std::nullopt) {
        return runTask(JumpHostChain::open(c, std::move(visited), lookup(), opener()));
    }

private:
    JumpHostChain::ConnectionLookup lookup() {
        return [this](const QString &id) -> std::optional<SSHConnection> {
            if (!m_loaded.contains(id)) return std::nullopt;
            return m_loaded.value(id);
        };
    }
    JumpHostChain::JumpHostOpener opener() {
        return [this](SSHConnection jumpHost, QSet<QString> visited) -> QCoro::Task<SshClient *> {
            opened << jumpHost.id;
            auto opening = JumpHostChain::open(jumpHost, visited, lookup(), opener());
            const JumpHostResolution own = co_await std::move(opening);
            lastFailures.insert(jumpHost.id, own.failure.value_or(QString()));
            if (own.failure || unreachable.contains(jumpHost.id)) co_return nullptr;
            co_return &m_client;
        };
    }

    QHash<QString, SSHConnection> m_loaded;
    SshClient m_client;

public:
    QHash<QString, QString> lastFailures;
};

TEST(JumpHostChainTest, WithoutAJumpHostNothingIsOpened) {
    Chains chains;
    for (const std::optional<QString> &jump : {std::optional<QString>(), std::optional<QString>(QString())}) {
        const JumpHostResolution r = chains.resolve(conn(QStringLiteral("a"), jump));
        EXPECT_FALSE(r.failure);
        EXPECT_EQ(r.client, nullptr);
    }
    EXPECT_TRUE(chains.opened.isEmpty());
}

TEST(JumpHostChainTest, AConnectedJumpHostGivesItsClient) {
    Chains chains;
    chains.add(conn(QStringLiteral("b")));
    const JumpHostResolution r = chains.resolve(conn(QStringLiteral("a"), QStringLiteral("b")));
    EXPECT_FALSE(r.failure);
    EXPECT_NE(r.client, nullptr);
    EXPECT_EQ(chains.opened, QStringList{QStringLiteral("b")});
}

TEST(JumpHostChainTest, FailuresCarryTheirTexts) {
    struct Case {
        const char *name;
        QList<SSHConnection> loaded;
        SSHConnection connection;
        QSet<QString> unreachable;
        QString failure;
        QStringList opened;
    };
    const QString a = QStringLiteral("a");
    const QString b = QStringLiteral("b");
    const Case cases[] = {
        {"names itself", {}, conn(a, a), {}, JumpHostChain::cycleText(), {}},
        {"deleted jump host", {}, conn(a, b), {}, JumpHostChain::notFoundText(), {}},
        {"A to B to A", {conn(a, b), conn(b, a)}, conn(a, b), {}, JumpHostChain::failedText(QStringLiteral("name-b")), {b}},
        {"jump host does not connect", {conn(b)}, conn(a, b), {b}, JumpHostChain::failedText(QStringLiteral("name-b")), {b}},
    };
    for (const Case &c : cases) {
        Chains chains;
        for (const SSHConnection &l : c.loaded) chains.add(l);
        chains.unreachable = c.unreachable;
        const JumpHostResolution r = chains.resolve(c.connection);
        EXPECT_EQ(r.failure, c.failure) << c.name;
        EXPECT_EQ(r.client, nullptr) << c.name;
        EXPECT_EQ(chains.opened, c.opened) << c.name;
    }
    EXPECT_EQ(JumpHostChain::cycleText(),
              QStringLiteral("ProxyJump cycle detected — check the bastion chain in the connection editor."));
    EXPECT_EQ(JumpHostChain::notFoundText(),
              QStringLiteral("ProxyJump bastion not found (was it deleted?). Refusing to connect directly."));
    EXPECT_EQ(JumpHostChain::failedText(QStringLiteral("edge")),
              QStringLiteral("Bastion \"edge\" failed to connect. Refusing to connect directly."));
}

TEST(JumpHostChainTest, TheJumpHostOfACycleFailsWithTheCycleText) {
    Chains chains;
    chains.add(conn(QStringLiteral("a"), QStringLiteral("b")));
    chains.add(conn(QStringLiteral("b"), QStringLiteral("a")));
    chains.resolve(conn(QStringLiteral("a"), QStringLiteral("b")));
    EXPECT_EQ(chains.lastFailures.value(QStringLiteral("b")), JumpHostChain::cycleText());
}

TEST(JumpHostChainTest, AJumpHostOpenedForAnotherCarriesTheChainOn) {
    Chains chains;
    chains.add(conn(QStringLiteral("c")));
    const JumpHostResolution r =
        chains.resolve(conn(QStringLiteral("b"), QStringLiteral("c")), QSet<QString>{QStringLiteral("c")});
    EXPECT_EQ(r.failure, JumpHostChain::cycleText());
}

}  // namespace
}  // namespace qo
