// Reading the host entries of an ssh_config text.

#include "utils/ssh_config/ssh_config_parser.h"

#include "support/qt_print.h"

#include <gtest/gtest.h>

#include <ostream>

namespace qo {

void PrintTo(const ImportableHost &h, std::ostream *os) {
    *os << "{" << h.alias.toStdString() << " host=" << h.hostname.value_or("-").toStdString()
        << " user=" << h.user.value_or("-").toStdString() << " port=" << (h.port ? std::to_string(*h.port) : "-")
        << " id=" << h.identityfile.value_or("-").toStdString() << " jump=" << h.proxyjump.value_or("-").toStdString()
        << "}";
}

namespace {

ImportableHost host(const char *alias, std::optional<QString> hostname = {}, std::optional<QString> user = {},
                    std::optional<qint64> port = {}, std::optional<QString> identity = {},
                    std::optional<QString> jump = {}) {
    return ImportableHost{QString::fromUtf8(alias), hostname, user, port, identity, jump};
}

const QString admin = QStringLiteral("admin");
const QString root = QStringLiteral("root");

TEST(SshConfigParserTest, ReadsHostsDefaultsAndFirstValues) {
    const struct {
        const char *name;
        const char *text;
        QList<ImportableHost> hosts;
    } cases[] = {
        {"a Host line with two names", "Host web db\nUser admin\n", {host("db", {}, admin), host("web", {}, admin)}},
        {"wildcard defaults and own values",
         "Host *\n  User root\nHost web\n  User admin\nHost db\n  HostName 10.0.0.2\n",
         {host("db", QStringLiteral("10.0.0.2"), root), host("web", {}, admin)}},
        {"own values win wherever they are", "Host *\nUser root\nHost web\nUser admin\n", {host("web", {}, admin)}},
        {"first of two wildcard blocks wins", "Host *\nUser first\nHost *.lan\nUser second\nHost web\n",
         {host("web", {}, QStringLiteral("first"))}},
        {"first value in a host wins", "Host web\nUser one\nUser two\n", {host("web", {}, QStringLiteral("one"))}},
        {"a wildcard HostName reaches every host without its own",
         "Host a b\nHost b\nHostName own\nHost ?\nHostName shared\n",
         {host("a", QStringLiteral("shared")), host("b", QStringLiteral("own"))}},
        {"patterns with * or ? are no hosts", "Host *.lan db? web\nUser u\n", {host("web", {}, QStringLiteral("u"))}},
        {"options before the first Host are ignored", "User early\nPort 1\nHost web\n", {host("web")}},
        {"a Host line without value is skipped", "Host web\nHost\nUser admin\n", {host("web", {}, admin)}},
        {"a User line without value is skipped", "Host web\nUser\nUser admin\n", {host("web", {}, admin)}},
        {"comments and blank lines", "# Host hidden\n\n   \nHost web\n  # User no\n", {host("web")}},
        {"indented, CR LF, any case",
         "  HOST web\r\n\tHOSTNAME web.example\r\n  uSeR admin\r\n  IdentityFile ~/.ssh/id\r\n  proxyJUMP jump\r\n",
         {host("web", QStringLiteral("web.example"), admin, {}, QStringLiteral("~/.ssh/id"), QStringLiteral("jump"))}},
        {"Match does not end the Host block", "Host web\nMatch user x\nUser admin\n", {host("web", {}, admin)}},
        {"Include is not followed", "Include ~/.ssh/other\nHost web\nInclude more\n", {host("web")}},
        {"quotes and trailing comments stay in the value", "Host web\nUser \"ad min\" # x\n",
         {host("web", {}, QStringLiteral("\"ad min\" # x"))}},
        {"upper case sorts first", "Host alpha Zeta beta\n", {host("Zeta"), host("alpha"), host("beta")}},
        {"a byte-order mark before the first line", "\xEF\xBB\xBFHost web\n", {host("web")}},
        {"no hosts", "User admin\nHost *\nUser x\n", {}},
        {"empty", "", {}},
    };
    for (const auto &c : cases) EXPECT_EQ(SshConfigParser::parse(QString::fromUtf8(c.text)), c.hosts) << c.name;
}

TEST(SshConfigParserTest, PortIsAWholeNumberInAnySpellingOrNone) {
    const struct {
        const char *line;
        std::optional<qint64> port;
    } cases[] = {
        {"Port 2222", 2222},   {"Port=2222", 2222},        {"Port = 2222", 2222}, {"Port\t2222", 2222},
        {"Port  =\t2222", 2222}, {"Port twenty", std::nullopt}, {"Port 22x", std::nullopt},
        {"Port 2 2", std::nullopt}, {"Port 99999999999999999999", std::nullopt},
    };
    for (const auto &c : cases) {
        const QList<ImportableHost> hosts =
            SshConfigParser::parse(QStringLiteral("Host web\n") + QString::fromLatin1(c.line) + '\n');
        ASSERT_EQ(hosts.size(), 1) << c.line;
        EXPECT_EQ(hosts[0].port, c.port) << c.line;
    }
}

}  // namespace
}  // namespace qo
