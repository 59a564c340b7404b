// Turning the hosts of an ssh_config file into saved connections.

#include "services/ssh_config/ssh_config_import.h"

#include "support/process_util.h"
#include "support/qt_print.h"
#include "support/run_task.h"

#include <QCoroTask>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

#include <stdexcept>

namespace qo {
namespace {

QString fixturePath() {
    return qEnvironmentVariable("QO_SOURCE_DIR") + QStringLiteral("/tests/services/ssh_config/fixtures/ssh_config");
}

TEST(SshConfigImportTest, TheFixtureGivesFiveHostsWithTheirValues) {
    const QList<ImportableHost> hosts = SshConfigImport::readHosts(fixturePath());
    const QString id = QStringLiteral("~/.ssh/id_default");
    const QList<ImportableHost> expected{
        {QStringLiteral("Zeta"), QStringLiteral("zeta.example.net"), QStringLiteral("zed"), std::nullopt,
         QStringLiteral("~/.ssh/id_zeta"), QStringLiteral("bastion")},
        {QStringLiteral("alpha"), std::nullopt, QStringLiteral("root"), std::nullopt, id, std::nullopt},
        {QStringLiteral("bastion"), QStringLiteral("203.0.113.7"), QStringLiteral("root"), 2200, id, std::nullopt},
        {QStringLiteral("db"), std::nullopt, QStringLiteral("admin"), 2222, id, std::nullopt},
        {QStringLiteral("web"), std::nullopt, QStringLiteral("admin"), 2222, id, std::nullopt},
    };
    ASSERT_EQ(hosts.size(), expected.size());
    for (qsizetype i = 0; i < hosts.size(); ++i) EXPECT_TRUE(hosts[i] == expected[i]) << "host " << i;
}

TEST(SshConfigImportTest, ImportingThreeOfFiveSavesThreeNewConnectionsInListOrder) {
    const QList<ImportableHost> hosts = SshConfigImport::readHosts(fixturePath());
    QList<SSHConnection> saved;
    auto save = [&saved](SSHConnection connection) -> QCoro::Task<void> {
        saved << connection;
        co_return;
    };
    const QSet<QString> ticked{QStringLiteral("web"), QStringLiteral("alpha"), QStringLiteral("Zeta")};
    EXPECT_EQ(test::runTask(SshConfigImport::importHosts(hosts, ticked, save)), 3);

    ASSERT_EQ(saved.size(), 3);
    const struct {
        const char *name;
        const char *host;
        qint64 port;
        const char *user;
    } expected[] = {
        {"Zeta", "zeta.example.net", 22, "zed"},
        {"alpha", "alpha", 22, "root"},
        {"web", "web", 2222, "admin"},
    };
    for (int i = 0; i < 3; ++i) {
        const SSHConnection &c = saved[i];
        EXPECT_EQ(c.name, QString::fromLatin1(expected[i].name));
        EXPECT_EQ(c.host, QString::fromLatin1(expected[i].host)) << expected[i].name;
        EXPECT_EQ(c.port, expected[i].port) << expected[i].name;
        EXPECT_EQ(c.username, QString::fromLatin1(expected[i].user)) << expected[i].name;
        EXPECT_EQ(QUuid::fromString(c.id).version(), QUuid::Random) << expected[i].name;
        EXPECT_EQ(c.protocol, ConnectionProtocol::ssh);
        EXPECT_FALSE(c.useKey);
        EXPECT_FALSE(c.privateKeyId) << "the identity file is not carried over";
        EXPECT_FALSE(c.proxyJumpId) << "nor the jump host";
        EXPECT_EQ(c.keepAliveInterval, 30);
        EXPECT_FALSE(c.inFleet);
        EXPECT_FALSE(c.tmuxAutoAttach);
        EXPECT_FALSE(c.journalCommands);
        EXPECT_FALSE(c.password);
    }
    EXPECT_NE(saved[0].id, saved[1].id);

    // Nothing is compared on import, but the chooser can tell what is saved already.
    EXPECT_TRUE(SshConfigImport::isAlreadySaved(hosts[4], saved)) << "web";
    EXPECT_FALSE(SshConfigImport::isAlreadySaved(hosts[3], saved)) << "db: another host name";
    EXPECT_EQ(test::runTask(SshConfigImport::importHosts(hosts, {QStringLiteral("web")}, save)), 1);
    EXPECT_EQ(saved.size(), 4) << "importing again adds another connection";
}

TEST(SshConfigImportTest, AFailingSaveStopsTheImportAndKeepsTheOnesBefore) {
    const QList<ImportableHost> hosts = SshConfigImport::readHosts(fixturePath());
    QStringList saved;
    auto save = [&saved](SSHConnection connection) -> QCoro::Task<void> {
        if (connection.name == QLatin1String("bastion")) throw std::runtime_error("disk full");
        saved << connection.name;
        co_return;
    };
    QSet<QString> all;
    for (const ImportableHost &h : hosts) all << h.alias;
    EXPECT_THROW(test::runTask(SshConfigImport::importHosts(hosts, all, save)), std::runtime_error);
    EXPECT_EQ(saved, (QStringList{QStringLiteral("Zeta"), QStringLiteral("alpha")}));
}

TEST(SshConfigImportTest, AnUnreadableOrNonUtf8FileFailsWithItsReason) {
    QTemporaryDir dir;
    const QString bad = dir.filePath(QStringLiteral("latin1"));
    ASSERT_TRUE(test::writeFile(bad, "Host caf\xe9\n"));
    try {
        SshConfigImport::readHosts(bad);
        FAIL() << "no error";
    } catch (const std::runtime_error &error) {
        EXPECT_STREQ(error.what(), "The file is not valid UTF-8 text");
    }
    try {
        SshConfigImport::readHosts(dir.filePath(QStringLiteral("missing")));
        FAIL() << "no error";
    } catch (const std::runtime_error &error) {
        EXPECT_STRNE(error.what(), "");
    }
    const QString empty = dir.filePath(QStringLiteral("empty"));
    ASSERT_TRUE(test::writeFile(empty, "# nothing here\nHost *\n  User root\n"));
    EXPECT_TRUE(SshConfigImport::readHosts(empty).isEmpty());
}

// 4,000 aliases on one Host line and in blocks of their own, with many keywords the import does not
// take, in the wildcard defaults and in the shared block: each host still gets the first value of
// each keyword, its own before the defaults.
TEST(SshConfigImportTest, AFileOfFourThousandAliasesImportsWithTheSameResults) {
    constexpr int kHosts = 4000;
    constexpr int kOtherKeywords = 1000;
    QByteArray text = "Host *\n";
    for (int k = 0; k < kOtherKeywords; ++k) text += "  Option" + QByteArray::number(k) + " yes\n";
    text += "  User everyone\n  Port 2200\n  IdentityFile ~/.ssh/id_default\n";
    QByteArray all = "Host";
    for (int i = 0; i < kHosts; ++i) all += " h" + QByteArray::number(i).rightJustified(4, '0');
    text += all + "\n";
    for (int k = 0; k < kOtherKeywords; ++k) text += "  Setting" + QByteArray::number(k) + " no\n";
    text += "  IdentityFile ~/.ssh/id_all\n";
    for (int i = 0; i < kHosts; ++i) {
        const QByteArray n = QByteArray::number(i);
        text += "Host h" + n.rightJustified(4, '0') + "\n  HostName 10.0." + QByteArray::number(i / 256) + "." +
                QByteArray::number(i % 256) + "\n  IdentityFile ~/.ssh/id_own\n";
        if (i % 2 == 0) text += "  User u" + n + "\n";
    }
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("config"));
    ASSERT_TRUE(test::writeFile(path, text));

    const QList<ImportableHost> hosts = test::runTask(SshConfigImport::readHostsInBackground(path));
    ASSERT_EQ(hosts.size(), kHosts);
    for (int i = 0; i < kHosts; ++i) {
        const QString n = QString::number(i);
        const ImportableHost expected{QStringLiteral("h") + n.rightJustified(4, QLatin1Char('0')),
                                      QStringLiteral("10.0.%1.%2").arg(i / 256).arg(i % 256),
                                      i % 2 == 0 ? QStringLiteral("u") + n : QStringLiteral("everyone"),
                                      2200,
                                      QStringLiteral("~/.ssh/id_all"),
                                      std::nullopt};
        ASSERT_TRUE(hosts[i] == expected) << "host " << i;
    }
}

// A file far larger than any ssh_config is refused with a message saying so, in the background too.
TEST(SshConfigImportTest, AFileOverTheSizeLimitIsRefusedWithAClearMessage) {
    QTemporaryDir dir;
    const QByteArray head = "Host big\n  User someone\n";
    const struct {
        qint64 size;
        bool refused;
    } cases[] = {{SshConfigImport::kMaxFileBytes, false}, {SshConfigImport::kMaxFileBytes + 1, true}};
    for (const auto &c : cases) {
        const QString path = dir.filePath(QStringLiteral("config-%1").arg(c.size));
        QByteArray text = head;
        while (text.size() < c.size) text += QByteArray(std::min<qint64>(79, c.size - text.size() - 1), '#') + "\n";
        ASSERT_EQ(text.size(), c.size);
        ASSERT_TRUE(test::writeFile(path, text));
        try {
            const QList<ImportableHost> hosts = test::runTask(SshConfigImport::readHostsInBackground(path));
            EXPECT_FALSE(c.refused) << c.size;
            ASSERT_EQ(hosts.size(), 1);
            EXPECT_EQ(hosts[0].user, QStringLiteral("someone"));
        } catch (const std::runtime_error &error) {
            EXPECT_TRUE(c.refused) << c.size << ": " << error.what();
            EXPECT_STREQ(error.what(),
                         "The file is larger than 4 MiB, far more than an ssh_config holds; nothing was imported");
        }
    }
}

}  // namespace
}  // namespace qo
