// Quick connect against a real sshd: with a password, with a stored key and through a real HTTP
// proxy, each opening a connected tab while nothing is stored; the link's prefilled fields, the
// empty-field check and the key choice without keys.

#include "screens/home/quick_connect_screen.h"

#include "screens/screen_test_util.h"

#include "support/net_util.h"
#include "support/sshd_fixture.h"
#include "support/tinyproxy_fixture.h"
#include "widgets/kit/page_stack.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

namespace qo {
namespace {

using test::byName;
using test::runTask;
using test::spin;
using test::waitUntil;

class QuickConnectTest : public test::ScreenTest {
protected:
    QuickConnectScreen *open(QuickConnectInputs inputs = {}) {
        screen = new QuickConnectScreen(
            *app, std::move(inputs), true, [this](std::shared_ptr<SSHSession> s) { opened.push_back(std::move(s)); },
            [this] { ++connectedCallbacks; });
        show(screen);
        return screen;
    }
    QLineEdit *field(const QString &name) const { return byName<QLineEdit>(screen, name); }
    void set(const QString &name, const QString &text) const {
        QLineEdit *f = field(name);
        ASSERT_NE(f, nullptr) << name.toStdString();
        f->setText(text);
    }
    void fillServer() const {
        set(QStringLiteral("Host"), QStringLiteral(" ") + sshd.host() + QStringLiteral(" "));
        set(QStringLiteral("Port"), QString::number(sshd.port()));
        set(QStringLiteral("Username"), sshd.user());
    }
    // Presses Connect and waits for the attempt to end.
    void connectAndWait() {
        QTest::mouseClick(screen->connectButton(), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return !opened.empty(); }, std::chrono::seconds(30)));
    }
    void expectNothingStored() const {
        EXPECT_TRUE(storage->getConnections().isEmpty());
        for (auto it = secrets->entries().cbegin(); it != secrets->entries().cend(); ++it) {
            EXPECT_FALSE(it.key().startsWith(QStringLiteral("conn:"))) << it.key().toStdString();
        }
    }

    test::SshdFixture sshd;
    QuickConnectScreen *screen = nullptr;
    std::vector<std::shared_ptr<SSHSession>> opened;
    int connectedCallbacks = 0;
};

TEST_F(QuickConnectTest, APasswordLoginOpensAConnectedTabAndStoresNothing) {
    ASSERT_TRUE(sshd.isRunning()) << sshd.error().toStdString();
    open();
    EXPECT_EQ(screen->connectButton()->text(), QStringLiteral("Connect"));
    fillServer();
    set(QStringLiteral("Password"), sshd.password());
    QTest::mouseClick(screen->connectButton(), Qt::LeftButton);
    EXPECT_EQ(screen->connectButton()->text(), QStringLiteral("Connecting..."));
    EXPECT_FALSE(screen->connectButton()->isEnabled());
    ASSERT_TRUE(waitUntil([&] { return !opened.empty(); }, std::chrono::seconds(30)));
    const auto session = opened.front();
    EXPECT_EQ(session->state, SessionState::connected) << session->terminal->bufferText().toStdString();
    EXPECT_EQ(session->connection.name, sshd.user() + QStringLiteral("@127.0.0.1"));
    EXPECT_FALSE(session->connection.useKey);
    EXPECT_EQ(connectedCallbacks, 1);
    EXPECT_TRUE(screen->connectButton()->isEnabled());
    expectNothingStored();
}

TEST_F(QuickConnectTest, AStoredKeyLogsIn) {
    ASSERT_TRUE(sshd.isRunning()) << sshd.error().toStdString();
    SSHKeyPair key;
    key.id = QStringLiteral("client-key");
    key.name = QStringLiteral("client key");
    key.type = QStringLiteral("ed25519");
    key.privateKey = QString::fromUtf8(sshd.clientPrivateKey());
    runTask(app->saveKey(key));
    open();
    fillServer();
    byName<QCheckBox>(screen, QStringLiteral("SSH key authentication"))->setChecked(true);
    QComboBox *keys = byName<QComboBox>(screen, QStringLiteral("SSH key"));
    ASSERT_EQ(keys->count(), 1);
    keys->setCurrentIndex(0);
    Q_EMIT keys->activated(0);
    connectAndWait();
    EXPECT_EQ(opened.front()->state, SessionState::connected) << opened.front()->terminal->bufferText().toStdString();
    EXPECT_TRUE(opened.front()->connection.useKey);
    EXPECT_EQ(opened.front()->connection.privateKeyId, QStringLiteral("client-key"));
    EXPECT_TRUE(storage->getConnections().isEmpty());
}

TEST_F(QuickConnectTest, TheProxySectionsValuesCountWhileItIsClosed) {
    ASSERT_TRUE(sshd.isRunning()) << sshd.error().toStdString();
    test::TinyproxyFixture proxy;
    ASSERT_TRUE(proxy.isRunning()) << proxy.error().toStdString();
    open();
    fillServer();
    set(QStringLiteral("Password"), sshd.password());
    auto *section = byName<QToolButton>(screen, QStringLiteral("HTTP proxy (CONNECT)"));
    section->click();
    set(QStringLiteral("Proxy host"), QStringLiteral("127.0.0.1"));
    set(QStringLiteral("Proxy port"), QString::number(proxy.port()));
    set(QStringLiteral("Proxy user (optional)"), proxy.user());
    set(QStringLiteral("Proxy password (optional)"), proxy.password());
    section->click();
    EXPECT_FALSE(field(QStringLiteral("Proxy host"))->isVisibleTo(screen));
    // Enter in the password field connects.
    field(QStringLiteral("Password"))->setFocus();
    QTest::keyClick(field(QStringLiteral("Password")), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return !opened.empty(); }, std::chrono::seconds(30)));
    EXPECT_EQ(opened.front()->state, SessionState::connected) << opened.front()->terminal->bufferText().toStdString();
    EXPECT_EQ(opened.front()->connection.httpProxyPort, proxy.port());
    expectNothingStored();
}

TEST_F(QuickConnectTest, ALinkFillsTheAddressAndEmptyFieldsDoNothing) {
    open({.host = QStringLiteral("db.example.com"), .port = 2200, .username = QStringLiteral("admin")});
    EXPECT_EQ(field(QStringLiteral("Host"))->text(), QStringLiteral("db.example.com"));
    EXPECT_EQ(field(QStringLiteral("Port"))->text(), QStringLiteral("2200"));
    EXPECT_EQ(field(QStringLiteral("Username"))->text(), QStringLiteral("admin"));
    EXPECT_EQ(field(QStringLiteral("Password"))->text(), QString());

    set(QStringLiteral("Username"), QString());
    QTest::mouseClick(screen->connectButton(), Qt::LeftButton);
    spin();
    EXPECT_TRUE(app->sessions().isEmpty());
    EXPECT_EQ(screen->connectButton()->text(), QStringLiteral("Connect"));

    // Key login with no stored key: an empty drop-down and the note.
    byName<QCheckBox>(screen, QStringLiteral("SSH key authentication"))->setChecked(true);
    EXPECT_EQ(byName<QComboBox>(screen, QStringLiteral("SSH key"))->count(), 0);
    EXPECT_TRUE(test::hasLabel(screen, QStringLiteral("No SSH keys yet. Add some from the key manager.")));
}

TEST_F(QuickConnectTest, AsAPageTheTerminalTakesItsPlaceEvenWhenTheConnectFails) {
    kit::PageStack stack;
    stack.push(new QWidget);
    QWidget *terminal = nullptr;
    auto *page = new QuickConnectScreen(*app, {.host = QStringLiteral("127.0.0.1"), .port = test::freeTcpPort(),
                                               .username = QStringLiteral("nobody")},
                                        false, [&](std::shared_ptr<SSHSession> s) {
                                            opened.push_back(s);
                                            terminal = new QWidget;
                                            stack.push(terminal);
                                        });
    stack.push(page);
    stack.show();
    spin();
    EXPECT_TRUE(test::hasLabel(page, QStringLiteral("Quick connect")));
    QTest::mouseClick(page->connectButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !opened.empty(); }, std::chrono::seconds(30)));
    EXPECT_EQ(opened.front()->state, SessionState::error);
    EXPECT_EQ(stack.depth(), 2);
    EXPECT_EQ(stack.top(), terminal);
}

}  // namespace
}  // namespace qo
