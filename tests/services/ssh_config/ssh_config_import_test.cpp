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

}  // namespace
}  // namespace qo
