// Shared connections: the exact JSON and Base64 texts, how pasted text is read, and the records an
// import makes.
#include "services/sharing/connection_sync_service.h"

#include "support/fake_clock.h"
#include "support/qt_print.h"

#include <gtest/gtest.h>

namespace qo::test {
namespace {

using namespace Qt::StringLiterals;

SSHConnection connection(const QString &id, const QString &name) {
    SSHConnection c;
    c.id = id;
    c.name = name;
    c.host = u"db.example"_s;
    c.port = 2222;
    c.username = u"root"_s;
    return c;
}

QString base64(const QByteArray &json) { return QString::fromLatin1(json.toBase64()); }

TEST(ConnectionSyncServiceTest, ExportsOnlyTheShareableFieldsCompactlyAndInOrder) {
    SSHConnection full = connection(u"c1"_s, u"Büro ☕"_s);
    full.password = u"secret"_s;
    full.privateKeyId = u"k1"_s;
    full.useKey = true;
    full.autoCommand = u"htop"_s;
    full.inFleet = true;
    full.group = u"prod"_s;
    full.protocol = ConnectionProtocol::telnet;
    full.colorValue = 0xff00ff00;
    full.proxyJumpId = u"jump"_s;
    const SSHConnection plain = connection(u"c2"_s, u"plain"_s);
    SSHConnection mac = connection(u"local-mac"_s, u"this Mac"_s);
    SSHConnection local = connection(u"x"_s, u"shell"_s);
    local.protocol = ConnectionProtocol::local;

    const QString json = ConnectionSyncService::exportConnectionsAsJson({full, mac, plain, local});
    EXPECT_EQ(json, u"[{\"name\":\"Büro ☕\",\"host\":\"db.example\",\"port\":2222,\"username\":\"root\","
                   "\"protocol\":\"telnet\",\"useKey\":true,\"autoCommand\":\"htop\",\"inFleet\":true,\"group\":\"prod\"},"
                   "{\"name\":\"plain\",\"host\":\"db.example\",\"port\":2222,\"username\":\"root\","
                   "\"protocol\":\"ssh\",\"useKey\":false,\"inFleet\":false}]"_s);
    EXPECT_EQ(ConnectionSyncService::exportConnectionsAsBase64({full, mac, plain, local}), base64(json.toUtf8()));
    EXPECT_EQ(ConnectionSyncService::exportConnectionsAsJson({}), u"[]"_s);

    // And back: the same entries, no secret anywhere.
    const QList<ExportedConnection> back =
        ConnectionSyncService::importConnectionsFromBase64(ConnectionSyncService::exportConnectionsAsBase64({full, plain}));
    EXPECT_EQ(back, (QList<ExportedConnection>{ExportedConnection::from(full), ExportedConnection::from(plain)}));
    EXPECT_FALSE(json.contains(u"secret"_s));
}

TEST(ConnectionSyncServiceTest, ReadsEntriesLenientlyWhereAllowedAndStrictlyWhereNot) {
    const auto entry = [](const char *fields) {
        return QByteArray("[{\"name\":\"n\",\"host\":\"h\",\"username\":\"u\",") + fields + "}]";
    };
    struct Case {
        const char *name;
        QByteArray json;
        // Either the single entry read, or the start of the failure text.
        std::optional<ExportedConnection> expected;
        QString error = {};
    };
    ExportedConnection defaults{u"n"_s, u"h"_s, 22, u"u"_s, u"ssh"_s, false, std::nullopt, false, std::nullopt};
    ExportedConnection telnet = defaults;
    telnet.protocol = u"telnet"_s;
    ExportedConnection odd = defaults;
    odd.protocol = u"mosh"_s;
    ExportedConnection withExtras = defaults;
    withExtras.autoCommand = u"uptime"_s;
    withExtras.group = u"ops"_s;
    withExtras.useKey = true;
    withExtras.inFleet = true;
    const QString invalid = u"Invalid Base64 or JSON: Invalid JSON format: "_s;
    const Case cases[] = {
        {"no protocol is ssh", entry("\"port\":22"), defaults},
        {"null protocol is ssh", entry("\"port\":22,\"protocol\":null,\"useKey\":null"), defaults},
        {"telnet stays", entry("\"port\":22,\"protocol\":\"telnet\""), telnet},
        {"an unknown protocol stays in the entry", entry("\"port\":22,\"protocol\":\"mosh\""), odd},
        {"every optional field", entry("\"port\":22,\"useKey\":true,\"autoCommand\":\"uptime\",\"inFleet\":true,\"group\":\"ops\""),
         withExtras},
        {"inFleet as text is false", entry("\"port\":22,\"inFleet\":\"true\""), defaults},
        {"group as a number is none", entry("\"port\":22,\"group\":5"), defaults},
        {"port as text", entry("\"port\":\"22\""), std::nullopt, invalid},
        {"port as a fraction", entry("\"port\":22.5"), std::nullopt, invalid},
        {"port missing", entry("\"x\":1"), std::nullopt, invalid},
        {"name null", "[{\"name\":null,\"host\":\"h\",\"port\":22,\"username\":\"u\"}]", std::nullopt, invalid},
        {"useKey as text", entry("\"port\":22,\"useKey\":\"yes\""), std::nullopt, invalid},
        {"not an array", "{\"name\":\"n\"}", std::nullopt, invalid},
        {"an element that is no object", "[1]", std::nullopt, invalid},
        {"not JSON", "[{", std::nullopt, invalid},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        try {
            const QList<ExportedConnection> read = ConnectionSyncService::importConnectionsFromBase64(base64(c.json));
            ASSERT_TRUE(c.expected.has_value()) << "accepted";
            EXPECT_EQ(read, QList<ExportedConnection>{*c.expected});
        } catch (const SharingFormatError &e) {
            EXPECT_FALSE(c.expected.has_value()) << e.message().toStdString();
            EXPECT_TRUE(e.message().startsWith(c.error)) << e.message().toStdString();
        }
    }
}

TEST(ConnectionSyncServiceTest, PastedTextIsTakenExactlyAsGiven) {
    const QString good = base64("[{\"name\":\"n\",\"host\":\"h\",\"port\":22,\"username\":\"u\"},"
                                "{\"name\":\"me\",\"host\":\"localhost\",\"port\":0,\"username\":\"u\",\"protocol\":\"local\"}]");
    // The local-machine entry is dropped.
    EXPECT_EQ(ConnectionSyncService::importConnectionsFromBase64(good).size(), 1);
    EXPECT_TRUE(ConnectionSyncService::importConnectionsFromBase64(base64("[]")).isEmpty());

    const QString bad[] = {good + u"\n"_s, u" "_s + good, good.left(good.size() - 1) + u"*"_s, u"Zm9v\u00e9"_s,
                           base64("\xff\xfe[]"), u"not base64 at all"_s,
                           // Padding is not optional: "[]" is "W10=", never "W10"; "Z" is no group at all.
                           u"W10"_s, u"Z"_s, u"W10=="_s, u"W1=0"_s, u"===="_s};
    for (const QString &text : bad) {
        try {
            ConnectionSyncService::importConnectionsFromBase64(text);
            ADD_FAILURE() << "accepted " << text.toStdString();
        } catch (const SharingFormatError &e) {
            EXPECT_TRUE(e.message().startsWith(u"Invalid Base64 or JSON: "_s)) << e.message().toStdString();
        }
    }
}

TEST(ConnectionSyncServiceTest, ImportedEntriesBecomeNewConnectionsAndTheirAutoCommandOnlyWhenChosen) {
    FakeClock clock;
    ExportedConnection e{u"web"_s, u"web.example"_s, 2200, u"deploy"_s, u"mosh"_s, true, u"rm -rf ~/cache"_s, true,
                         u"  prod  "_s};
    EXPECT_EQ(ConnectionSyncService::address(e), u"deploy@web.example:2200"_s);

    const SSHConnection plain = ConnectionSyncService::toSSHConnection(e, false, clock);
    const SSHConnection chosen = ConnectionSyncService::toSSHConnection(e, true, clock);
    EXPECT_EQ(plain.autoCommand, std::nullopt);
    EXPECT_EQ(chosen.autoCommand, u"rm -rf ~/cache"_s);

    // Same millisecond, different ids.
    EXPECT_NE(plain.id, chosen.id);
    EXPECT_TRUE(plain.id.startsWith(QString::number(clock.nowUtc().millisecondsSinceEpoch()) + u"_"_s));
    EXPECT_EQ(plain.name, u"web"_s);
    EXPECT_EQ(plain.host, u"web.example"_s);
    EXPECT_EQ(plain.port, 2200);
    EXPECT_EQ(plain.username, u"deploy"_s);
    EXPECT_EQ(plain.protocol, ConnectionProtocol::ssh);
    EXPECT_TRUE(plain.useKey);
    EXPECT_TRUE(plain.inFleet);
    EXPECT_EQ(plain.group, u"prod"_s);
    EXPECT_EQ(plain.password, std::nullopt);
    EXPECT_EQ(plain.privateKeyId, std::nullopt);
    EXPECT_EQ(plain.keepAliveInterval, 30);

    e.protocol = u"telnet"_s;
    EXPECT_EQ(ConnectionSyncService::toSSHConnection(e).protocol, ConnectionProtocol::telnet);
}

}  // namespace
}  // namespace qo::test
