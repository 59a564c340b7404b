// The connection and key screens with realistic data, rendered on Xvfb for people to look at:
// the editor of a telnet connection with a foreign colour, quick connect with the proxy section
// open, the key manager with three keys, the key generator with a revealed key and the known hosts.

#include "screens/connections/connection_editor_screen.h"
#include "screens/keys/key_manager_screen.h"
#include "screens/keys/known_hosts_screen.h"
#include "screens/home/quick_connect_screen.h"
#include "screens/connections/ssh_config_import_screen.h"
#include "screens/keys/ssh_keygen_screen.h"

#include "screens/screen_test_util.h"
#include "screens/screenshot_fixture.h"

#include "models/records/shell_theme.h"
#include "support/screenshot.h"
#include "widgets/kit/app_palette.h"

#include <QCheckBox>
#include <QFile>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

namespace qo {
namespace {

using test::byName;
using test::runTask;
using test::spin;

class ConnScreensScreenshotTest : public test::ScreenshotFixture<test::ScreenTest> {
protected:
    // Shows the screen, checks that it shows `mustShow`, and saves the picture.
    void shoot(QWidget *screen, const QString &name, QSize size, const QStringList &mustShow) {
        if (!host || screen->window() != host.get()) show(screen);
        host->resize(size);
        spin(20);
        EXPECT_TRUE(test::showsTexts(host.get(), mustShow)) << name.toStdString();
        EXPECT_FALSE(test::saveScreenshot(host.get(), name).isEmpty());
    }
    void seedConnections() {
        const char *rows[][3] = {{"bastion", "bastion.example.com", "ops"},
                                 {"web01", "web01.prod.internal", "deploy"},
                                 {"db-primary", "10.0.4.12", "postgres"}};
        int i = 0;
        for (const auto &r : rows) {
            SSHConnection c;
            c.id = QStringLiteral("id-%1").arg(i++);
            c.name = QString::fromLatin1(r[0]);
            c.host = QString::fromLatin1(r[1]);
            c.username = QString::fromLatin1(r[2]);
            c.group = i == 1 ? QStringLiteral("Infrastructure") : QStringLiteral("Production");
            runTask(app->saveConnection(c));
        }
    }
    void seedKeys() {
        const struct {
            const char *name, *type, *fingerprint;
        } keys[] = {{"laptop ed25519", "ed25519", "SHA256:q1Wv3m0t5rJ8yZb2b8nQx0mUj1m5dXv9oFQe1bq4Yhc"},
                    {"deploy (CI)", "rsa", "SHA256:Zk7x2PqL0a9sWm3d1Hc8vB5nR4tY6uI0oPlKjHgFdSa"},
                    {"old hsm export", "ecdsa", nullptr}};
        int i = 0;
        for (const auto &k : keys) {
            SSHKeyPair key;
            key.id = QStringLiteral("key-%1").arg(i);
            key.name = QString::fromLatin1(k.name);
            key.type = QString::fromLatin1(k.type);
            if (k.fingerprint) key.fingerprint = QString::fromLatin1(k.fingerprint);
            key.createdAt = DateTime::fromMillisecondsSinceEpoch(1'730'000'000'000 + qint64(i++) * 86'400'000LL * 40, true);
            key.privateKey = QStringLiteral("x");
            runTask(app->saveKey(key));
        }
    }
};

TEST_F(ConnScreensScreenshotTest, ConnectionEditor) {
    QO_RUN_UNDER_XVFB();
    seedConnections();
    seedKeys();
    SSHConnection c;
    c.id = QStringLiteral("edited");
    c.name = QStringLiteral("core switch");
    c.host = QStringLiteral("192.168.10.2");
    c.port = 23;
    c.username = QStringLiteral("admin");
    c.protocol = ConnectionProtocol::telnet;
    c.colorValue = 0xFF00897B;
    c.group = QStringLiteral("Infrastructure");
    c.proxyJumpId = QStringLiteral("id-0");
    c.httpProxyHost = QStringLiteral("proxy.corp.lan");
    c.httpProxyPort = 3128;
    auto *editor = new ConnectionEditorScreen(*app, c, true);
    shoot(editor, QStringLiteral("connection_editor_telnet"), {760, 1000},
          {QStringLiteral("core switch"), QStringLiteral("192.168.10.2"), QStringLiteral("23"), QStringLiteral("admin"),
           QStringLiteral("Infrastructure")});
    EXPECT_TRUE(test::buttonEnabled(host.get(), editor->saveButton()->text()));
    // The lower half of the form: jump host, VPN and the proxy with a test outcome.
    auto *scroll = editor->findChild<QScrollArea *>();
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    spin(10);
    EXPECT_TRUE(test::showsTexts(host.get(), {QStringLiteral("bastion"), QStringLiteral("proxy.corp.lan"),
                                              QStringLiteral("3128")}));
    EXPECT_FALSE(test::saveScreenshot(host.get(), QStringLiteral("connection_editor_lower")).isEmpty());
}

TEST_F(ConnScreensScreenshotTest, NewConnectionWithKeyLoginAndRequiredFields) {
    QO_RUN_UNDER_XVFB();
    seedKeys();
    auto *editor = new ConnectionEditorScreen(*app, std::nullopt, false);
    show(editor);
    byName<QCheckBox>(editor, QStringLiteral("SSH key authentication"))->setChecked(true);
    QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
    shoot(editor, QStringLiteral("connection_editor_new_required"), {760, 1000},
          {QStringLiteral("Required"), QStringLiteral("SSH key")});
    EXPECT_TRUE(storage->getConnections().isEmpty()) << "nothing saved without the fields";
}

TEST_F(ConnScreensScreenshotTest, QuickConnect) {
    QO_RUN_UNDER_XVFB();
    auto *screen = new QuickConnectScreen(*app, {.host = QStringLiteral("10.0.4.12"), .port = 2222,
                                                 .username = QStringLiteral("postgres")},
                                          false);
    show(screen);
    byName<QToolButton>(screen, QStringLiteral("HTTP proxy (CONNECT)"))->click();
    byName<QLineEdit>(screen, QStringLiteral("Proxy host"))->setText(QStringLiteral("proxy.corp.lan"));
    byName<QLineEdit>(screen, QStringLiteral("Proxy port"))->setText(QStringLiteral("3128"));
    shoot(screen, QStringLiteral("quick_connect"), {760, 760},
          {QStringLiteral("10.0.4.12"), QStringLiteral("2222"), QStringLiteral("postgres"), QStringLiteral("proxy.corp.lan"),
           QStringLiteral("3128")});
}

TEST_F(ConnScreensScreenshotTest, KeyManager) {
    QO_RUN_UNDER_XVFB();
    seedKeys();
    shoot(new KeyManagerScreen(*app, false), QStringLiteral("key_manager"), {760, 560},
          {QStringLiteral("laptop ed25519"), QStringLiteral("deploy (CI)"), QStringLiteral("old hsm export"),
           QStringLiteral("SHA256:q1Wv3m0t5rJ8yZb2b8nQx0mUj1m5dXv9oFQe1bq4Yhc")});
}

TEST_F(ConnScreensScreenshotTest, KeyGenerator) {
    QO_RUN_UNDER_XVFB();
    auto *screen = new SshKeygenScreen(*app);
    show(screen);
    byName<QLineEdit>(screen, QStringLiteral("Comment (optional)"))->setText(QStringLiteral("ana@workstation"));
    runTask(screen->generate());
    QTest::mouseClick(test::byText<QPushButton>(screen, QStringLiteral("Show private key")), Qt::LeftButton);
    shoot(screen, QStringLiteral("ssh_keygen"), {900, 1100},
          {QStringLiteral("ana@workstation"), QStringLiteral("ssh-ed25519 AAAA"),
           QStringLiteral("-----BEGIN OPENSSH PRIVATE KEY-----")});
}

TEST_F(ConnScreensScreenshotTest, KnownHosts) {
    QO_RUN_UNDER_XVFB();
    const struct {
        const char *host;
        qint64 port;
        const char *type, *fingerprint;
        bool lastSeen;
    } rows[] = {{"bastion.example.com", 22, "ssh-ed25519", "MD5:3c:9a:51:0e:7f:22:b4:18:c6:5d:a0:e9:47:1b:f2:8d", true},
                {"10.0.4.12", 2222, "ecdsa-sha2-nistp256", "MD5:a1:07:ee:34:5b:c9:80:12:6f:d3:4a:b8:29:70:e5:c4", false},
                {"web01.prod.internal", 22, "rsa-sha2-512", "MD5:0f:1e:2d:3c:4b:5a:69:78:87:96:a5:b4:c3:d2:e1:f0", true}};
    for (const auto &r : rows) {
        KnownHost h;
        h.host = QString::fromLatin1(r.host);
        h.port = r.port;
        h.hostKeyType = QString::fromLatin1(r.type);
        h.fingerprint = QString::fromLatin1(r.fingerprint);
        h.firstSeen = DateTime::fromMillisecondsSinceEpoch(1'714'571'100'000, true);
        if (r.lastSeen) h.lastSeen = DateTime::fromMillisecondsSinceEpoch(1'734'500'000'000, true);
        runTask(storage->saveKnownHost(h));
    }
    app->reloadFromStorage();
    shoot(new KnownHostsScreen(*app, false), QStringLiteral("known_hosts"), {760, 560},
          {QStringLiteral("bastion.example.com"), QStringLiteral("10.0.4.12"), QStringLiteral("web01.prod.internal"),
           QStringLiteral("MD5:3c:9a:51:0e:7f:22:b4:18:c6:5d:a0:e9:47:1b:f2:8d")});
}

TEST_F(ConnScreensScreenshotTest, KnownHostsEmpty) {
    QO_RUN_UNDER_XVFB();
    shoot(new KnownHostsScreen(*app, false), QStringLiteral("known_hosts_empty"), {760, 480},
          {QStringLiteral("No trusted hosts yet")});
}

TEST_F(ConnScreensScreenshotTest, SshConfigImport) {
    QO_RUN_UNDER_XVFB();
    const QString path = home.path() + QStringLiteral("/config");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("Host *\n  User ops\nHost bastion\n  HostName bastion.example.com\n  Port 2222\n"
            "  IdentityFile ~/.ssh/id_bastion\nHost web01 web02\n  HostName %h.prod.internal\n  ProxyJump bastion\n"
            "Host nas\n  HostName 192.168.1.20\n  User admin\n");
    f.close();
    auto *screen = new SshConfigImportScreen(*app, true);
    show(screen);
    SshConfigImportScreen::setFilePicker([path](QWidget *) { return path; });
    runTask(screen->pickFile());
    SshConfigImportScreen::setFilePicker({});
    shoot(screen, QStringLiteral("ssh_config_import"), {760, 560},
          {QStringLiteral("bastion"), QStringLiteral("web01"), QStringLiteral("web02"), QStringLiteral("nas"),
           QStringLiteral("ops@bastion.example.com:2222"), QStringLiteral("admin@192.168.1.20:22")});
    EXPECT_TRUE(screen->importButton()->isEnabled());
}

}  // namespace
}  // namespace qo
