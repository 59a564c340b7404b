// The connection editor as a user meets it: a new connection with every field, an edit that loads
// the stored secrets and drops the password when switching to key login, the defaults decided at
// save time, the required fields, the kept unknown key and jump-host ids, group suggestions, the
// colour row and the proxy test against a real proxy.

#include "screens/connections/connection_editor_screen.h"

#include "screens/screen_test_util.h"

#include "boxstore/storage_backend_vm.h"
#include "platform/secrets/secret_keys.h"
#include "screens/screen_parts.h"
#include "support/launch_task.h"
#include "support/net_util.h"
#include "support/stalled_listener.h"
#include "support/tinyproxy_fixture.h"
#include "widgets/kit/page_stack.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStringListModel>
#include <QTcpServer>
#include <QTest>
#include <QUuid>

namespace qo {
namespace {

using test::byName;
using test::runTask;
using test::spin;
using test::waitUntil;

class ConnectionEditorTest : public test::ScreenTest {
protected:
    ConnectionEditorScreen *open(std::optional<SSHConnection> c = std::nullopt) {
        editor = new ConnectionEditorScreen(*app, std::move(c), true, [this] { ++savedCallbacks; });
        show(editor);
        spin();
        return editor;
    }
    QLineEdit *field(const QString &name) const {
        auto *f = byName<QLineEdit>(editor, name);
        EXPECT_NE(f, nullptr) << name.toStdString();
        return f;
    }
    void set(const QString &name, const QString &text) const { field(name)->setText(text); }
    QCheckBox *toggle(const QString &name) const { return byName<QCheckBox>(editor, name); }
    QComboBox *combo(const QString &name) const { return byName<QComboBox>(editor, name); }
    static QStringList entries(QComboBox *box) {
        QStringList out;
        for (int i = 0; i < box->count(); ++i) out << box->itemText(i);
        return out;
    }
    // Chooses the entry as a user would, by its text.
    static void choose(QComboBox *box, const QString &text) {
        const int index = box->findText(text);
        ASSERT_GE(index, 0) << text.toStdString();
        box->setCurrentIndex(index);
        Q_EMIT box->activated(index);
    }
    void pressSave() const {
        QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
        spin(20);
    }
    std::optional<SSHConnection> stored(const QString &id) const {
        for (const SSHConnection &c : storage->getConnections()) {
            if (c.id == id) return c;
        }
        return std::nullopt;
    }
    SSHConnection onlyStored() const {
        const QList<SSHConnection> all = storage->getConnections();
        EXPECT_EQ(all.size(), 1);
        return all.value(0);
    }
    SSHConnection saveStored(SSHConnection c) {
        runTask(app->saveConnection(c));
        return c;
    }
    SSHKeyPair saveKey(const QString &id, const QString &name) {
        SSHKeyPair k;
        k.id = id;
        k.name = name;
        k.type = QStringLiteral("ed25519");
        k.publicKey = QStringLiteral("ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIDm");
        k.privateKey = QStringLiteral("-----BEGIN OPENSSH PRIVATE KEY-----\nx\n-----END OPENSSH PRIVATE KEY-----");
        runTask(app->saveKey(k));
        return k;
    }

    ConnectionEditorScreen *editor = nullptr;
    int savedCallbacks = 0;
};

TEST_F(ConnectionEditorTest, ANewConnectionIsSavedWithEveryFieldAndItsSecretsGoToTheSecretStore) {
    saveKey(QStringLiteral("k1"), QStringLiteral("laptop key"));
    const SSHConnection bastion = saveStored(test::makeConnection(QStringLiteral("bastion"), QStringLiteral("Bastion")));
    WireGuardProfileEntity profile;
    profile.id = QStringLiteral("wg1");
    profile.name = QStringLiteral("Office VPN");
    runTask(app->saveWireguardProfile(profile, std::nullopt));
    open();
    EXPECT_FALSE(editor->isEditing());
    EXPECT_EQ(field(QStringLiteral("Port"))->text(), QStringLiteral("22"));
    EXPECT_EQ(field(QStringLiteral("Keep-alive (seconds)"))->text(), QStringLiteral("30"));

    set(QStringLiteral("Name"), QStringLiteral("  Web 1  "));
    set(QStringLiteral("Group"), QStringLiteral(" Production "));
    QTest::mouseClick(editor->findChild<ColourSwatch *>(QStringLiteral("swatch-FF1E88E5")), Qt::LeftButton);
    set(QStringLiteral("Host"), QStringLiteral(" web1.example.com "));
    set(QStringLiteral("Port"), QStringLiteral("2222"));
    set(QStringLiteral("Username"), QStringLiteral("deploy"));
    set(QStringLiteral("Password"), QStringLiteral(" s3cret "));
    set(QStringLiteral("Keep-alive (seconds)"), QStringLiteral("15"));
    byName<QPlainTextEdit>(editor, QStringLiteral("Auto-command on connect (optional)"))
        ->setPlainText(QStringLiteral("cd /srv && ls"));
    toggle(QStringLiteral("Open in tmux"))->setChecked(true);
    set(QStringLiteral("Session name (optional)"), QStringLiteral("agents"));
    toggle(QStringLiteral("Include in the fleet"))->setChecked(true);
    toggle(QStringLiteral("Log every command in the journal"))->setChecked(true);
    EXPECT_EQ(toggle(QStringLiteral("Log every command in the journal"))->objectName(),
              QStringLiteral("journalCommandsSwitch"));
    choose(combo(QStringLiteral("ProxyJump / bastion (optional)")), QStringLiteral("Bastion (host-bastion)"));
    EXPECT_TRUE(test::hasLabel(editor, QStringLiteral("With a jump host, set the proxy on the jump host's connection.")));
    set(QStringLiteral("Trigger when on this Wi-Fi (optional)"), QStringLiteral("office-wifi"));
    choose(editor->findChild<QComboBox *>(QStringLiteral("wgProfileSelector")), QStringLiteral("Office VPN"));
    set(QStringLiteral("Proxy host"), QStringLiteral("proxy.lan"));
    set(QStringLiteral("Proxy port"), QStringLiteral("3128"));
    set(QStringLiteral("Proxy user (optional)"), QStringLiteral("pu"));
    set(QStringLiteral("Proxy password (optional)"), QStringLiteral("pp"));
    pressSave();

    const QList<SSHConnection> all = storage->getConnections();
    ASSERT_EQ(all.size(), 2);
    const SSHConnection c = all.at(0).id == bastion.id ? all.at(1) : all.at(0);
    EXPECT_FALSE(QUuid::fromString(c.id).isNull());
    EXPECT_EQ(c.name, QStringLiteral("Web 1"));
    EXPECT_EQ(c.group, QStringLiteral("Production"));
    EXPECT_EQ(c.colorValue, 0xFF1E88E5);
    EXPECT_EQ(c.host, QStringLiteral("web1.example.com"));
    EXPECT_EQ(c.port, 2222);
    EXPECT_EQ(c.username, QStringLiteral("deploy"));
    EXPECT_FALSE(c.useKey);
    EXPECT_EQ(c.privateKeyId, std::nullopt);
    EXPECT_EQ(c.keepAliveInterval, 15);
    EXPECT_EQ(c.autoCommand, QStringLiteral("cd /srv && ls"));
    EXPECT_TRUE(c.tmuxAutoAttach);
    EXPECT_EQ(c.tmuxSessionName, QStringLiteral("agents"));
    EXPECT_TRUE(c.inFleet);
    EXPECT_TRUE(c.journalCommands);
    EXPECT_EQ(c.proxyJumpId, bastion.id);
    EXPECT_EQ(c.triggerWifiSsid, QStringLiteral("office-wifi"));
    EXPECT_EQ(c.wireguardProfileId, QStringLiteral("wg1"));
    EXPECT_EQ(c.httpProxyHost, QStringLiteral("proxy.lan"));
    EXPECT_EQ(c.httpProxyPort, 3128);
    EXPECT_EQ(c.httpProxyUser, QStringLiteral("pu"));
    EXPECT_EQ(c.lastUsed, std::nullopt);
    // The password is kept exactly as typed, in the secret store only.
    EXPECT_EQ(secret(SecretKeys::connectionPassword(c.id)), QStringLiteral(" s3cret "));
    EXPECT_EQ(secret(SecretKeys::connectionProxyPassword(c.id)), QStringLiteral("pp"));
    EXPECT_EQ(c.password, std::nullopt);
    EXPECT_EQ(savedCallbacks, 1);
}

TEST_F(ConnectionEditorTest, AnEditLoadsTheStoredSecretsAndSwitchingToKeyLoginDeletesThePassword) {
    saveKey(QStringLiteral("k1"), QStringLiteral("laptop key"));
    SSHConnection c = test::makeConnection(QStringLiteral("c1"), QStringLiteral("db"));
    c.host = QStringLiteral("old.example.com");
    c.password = QStringLiteral("pw");
    c.httpProxyHost = QStringLiteral("proxy.lan");
    c.httpProxyPassword = QStringLiteral("ppw");
    c.lastUsed = DateTime::fromMillisecondsSinceEpoch(1'600'000'000'000, true);
    saveStored(c);
    const SSHConnection listed = storage->getConnections().at(0);  // as the list hands it over: no secrets
    ASSERT_EQ(listed.password, std::nullopt);
    open(listed);
    ASSERT_TRUE(waitUntil([&] { return field(QStringLiteral("Password"))->text() == QStringLiteral("pw"); }));
    EXPECT_EQ(field(QStringLiteral("Proxy password (optional)"))->text(), QStringLiteral("ppw"));
    EXPECT_EQ(field(QStringLiteral("Name"))->text(), QStringLiteral("db"));
    EXPECT_EQ(field(QStringLiteral("Proxy host"))->text(), QStringLiteral("proxy.lan"));
    EXPECT_EQ(field(QStringLiteral("Proxy port"))->text(), QString());

    set(QStringLiteral("Host"), QStringLiteral("new.example.com"));
    toggle(QStringLiteral("SSH key authentication"))->setChecked(true);
    EXPECT_FALSE(field(QStringLiteral("Password"))->isVisibleTo(editor));
    choose(combo(QStringLiteral("SSH key")), QStringLiteral("laptop key"));
    pressSave();

    const SSHConnection saved = *stored(QStringLiteral("c1"));
    EXPECT_TRUE(saved.useKey);
    EXPECT_EQ(saved.privateKeyId, QStringLiteral("k1"));
    EXPECT_EQ(saved.host, QStringLiteral("new.example.com"));
    EXPECT_EQ(saved.lastUsed, c.lastUsed);
    EXPECT_EQ(secret(SecretKeys::connectionPassword(QStringLiteral("c1"))), std::nullopt);
    EXPECT_EQ(secret(SecretKeys::connectionProxyPassword(QStringLiteral("c1"))), QStringLiteral("ppw"));
    // The edit is journalled with what changed.
    settle();
    const QList<JournalEntry> edits = journalOf(JournalKind::connectionEdited);
    ASSERT_EQ(edits.size(), 1);
    EXPECT_TRUE(edits.at(0).text.contains(QStringLiteral("old.example.com → new.example.com")))
        << edits.at(0).text.toStdString();
    EXPECT_EQ(metaValue(edits.at(0), QStringLiteral("fields")), QStringLiteral("host"));
}

TEST_F(ConnectionEditorTest, ASaveBeforeTheStoredSecretsArriveKeepsThemUnlessTheFieldWasTyped) {
    const struct {
        const char *name;
        std::optional<QString> typed;  // into the password field before the keyring answers
        std::optional<QString> stored;
    } cases[] = {
        {"untouched fields keep the stored secrets", std::nullopt, QStringLiteral("pw")},
        {"a typed password replaces the stored one", QStringLiteral("new"), QStringLiteral("new")},
    };
    for (const auto &k : cases) {
        SSHConnection c = test::makeConnection(QStringLiteral("c1"), QStringLiteral("db"));
        c.password = QStringLiteral("pw");
        c.httpProxyHost = QStringLiteral("proxy.lan");
        c.httpProxyPassword = QStringLiteral("ppw");
        saveStored(c);
        secrets->holdReads();  // a slow or locked keyring
        open(storage->getConnections().at(0));
        set(QStringLiteral("Host"), QStringLiteral("moved.example.com"));
        if (k.typed) {
            field(QStringLiteral("Password"))->setFocus();
            QTest::keyClicks(field(QStringLiteral("Password")), *k.typed);
        }
        launchGuarded(editor->save(), QStringLiteral("test"));
        spin();
        secrets->releaseReads();
        ASSERT_TRUE(waitUntil([&] {
            return stored(QStringLiteral("c1"))->host == QStringLiteral("moved.example.com");
        })) << k.name;
        settle();
        EXPECT_EQ(secret(SecretKeys::connectionPassword(QStringLiteral("c1"))), k.stored) << k.name;
        EXPECT_EQ(secret(SecretKeys::connectionProxyPassword(QStringLiteral("c1"))), QStringLiteral("ppw")) << k.name;
        delete editor;
        editor = nullptr;
    }
}

TEST_F(ConnectionEditorTest, AnUnreadableKeyringIsReportedAndTheSaveKeepsTheStoredSecrets) {
    SSHConnection c = test::makeConnection(QStringLiteral("c1"), QStringLiteral("db"));
    c.password = QStringLiteral("pw");
    c.httpProxyPassword = QStringLiteral("ppw");
    saveStored(c);
    secrets->failFromCall(1);
    open(storage->getConnections().at(0));
    EXPECT_EQ(toastText(), QStringLiteral("Couldn't read the saved passwords (secret store failure (test)). "
                                          "They stay as they are unless you type new ones."));
    EXPECT_EQ(field(QStringLiteral("Password"))->text(), QString());
    set(QStringLiteral("Host"), QStringLiteral("moved.example.com"));
    pressSave();
    ASSERT_TRUE(waitUntil([&] { return stored(QStringLiteral("c1"))->host == QStringLiteral("moved.example.com"); }));
    secrets->failOnCall(0);
    EXPECT_EQ(secret(SecretKeys::connectionPassword(QStringLiteral("c1"))), QStringLiteral("pw"));
    EXPECT_EQ(secret(SecretKeys::connectionProxyPassword(QStringLiteral("c1"))), QStringLiteral("ppw"));
}

TEST_F(ConnectionEditorTest, PortAndKeepAliveDefaultsAreDecidedAtSaveTime) {
    const struct {
        const char *protocol, *port, *keepAlive;
        qint64 wantPort, wantKeepAlive;
    } cases[] = {
        {"Telnet", "", "", 23, 30},     {"SSH", "", "x", 22, 30},         {"Telnet", "abc", "0", 23, 0},
        {"Telnet", "22", "45", 22, 45}, {"SSH", "70000", "-5", 70000, -5},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(std::string(k.protocol) + " port '" + k.port + "' keep-alive '" + k.keepAlive + "'");
        runTask(storage->deleteConnection(QStringLiteral("x")));
        for (const SSHConnection &c : storage->getConnections()) runTask(app->deleteConnection(c.id));
        open();
        set(QStringLiteral("Name"), QStringLiteral("n"));
        set(QStringLiteral("Host"), QStringLiteral("h"));
        set(QStringLiteral("Username"), QStringLiteral("u"));
        choose(combo(QStringLiteral("Protocol")), QString::fromLatin1(k.protocol));
        set(QStringLiteral("Port"), QString::fromLatin1(k.port));
        set(QStringLiteral("Keep-alive (seconds)"), QString::fromLatin1(k.keepAlive));
        pressSave();
        const SSHConnection c = onlyStored();
        EXPECT_EQ(c.port, k.wantPort);
        EXPECT_EQ(c.keepAliveInterval, k.wantKeepAlive);
    }
}

TEST_F(ConnectionEditorTest, TelnetShowsItsWarningKeepsThePortTextAndNeverUsesAKey) {
    saveKey(QStringLiteral("k1"), QStringLiteral("laptop key"));
    SSHConnection c = test::makeConnection(QStringLiteral("t1"), QStringLiteral("router"));
    c.password = QStringLiteral("pw");
    saveStored(c);
    open(storage->getConnections().at(0));
    const QString warning = QStringLiteral(
        "Telnet sends everything in plaintext. Use only over fully trusted networks; never the public internet.");
    EXPECT_FALSE(test::hasLabel(editor, warning));
    choose(combo(QStringLiteral("Protocol")), QStringLiteral("Telnet"));
    EXPECT_TRUE(test::hasLabel(editor, warning));
    EXPECT_EQ(field(QStringLiteral("Port"))->text(), QStringLiteral("22"));
    EXPECT_EQ(entries(combo(QStringLiteral("Protocol"))), (QStringList{QStringLiteral("SSH"), QStringLiteral("Telnet")}));

    toggle(QStringLiteral("SSH key authentication"))->setChecked(true);
    choose(combo(QStringLiteral("SSH key")), QStringLiteral("laptop key"));
    pressSave();
    const SSHConnection saved = onlyStored();
    EXPECT_EQ(saved.protocol, ConnectionProtocol::telnet);
    EXPECT_FALSE(saved.useKey);
    EXPECT_EQ(saved.privateKeyId, QStringLiteral("k1"));
    EXPECT_EQ(secret(SecretKeys::connectionPassword(QStringLiteral("t1"))), std::nullopt);
}

TEST_F(ConnectionEditorTest, MissingRequiredFieldsAreMarkedAndNothingIsSaved) {
    open();
    pressSave();
    int shown = 0;
    for (QLabel *l : editor->findChildren<QLabel *>(QStringLiteral("field-error"))) {
        if (l->isVisibleTo(editor)) {
            EXPECT_EQ(l->text(), QStringLiteral("Required"));
            ++shown;
        }
    }
    EXPECT_EQ(shown, 3);
    EXPECT_TRUE(storage->getConnections().isEmpty());
    EXPECT_EQ(savedCallbacks, 0);

    // Blanks count as text: they pass and are saved trimmed; the group of blanks is no group.
    set(QStringLiteral("Name"), QStringLiteral("   "));
    set(QStringLiteral("Host"), QStringLiteral("h"));
    set(QStringLiteral("Username"), QStringLiteral("u"));
    set(QStringLiteral("Group"), QStringLiteral("   "));
    pressSave();
    const SSHConnection c = onlyStored();
    EXPECT_EQ(c.name, QString());
    EXPECT_EQ(c.group, std::nullopt);
    for (QLabel *l : editor->findChildren<QLabel *>(QStringLiteral("field-error"))) EXPECT_FALSE(l->isVisibleTo(editor));
}

TEST_F(ConnectionEditorTest, ASaveThatFailsSaysWhyOnScreenAndKeepsTheForm) {
    open();
    set(QStringLiteral("Name"), QStringLiteral("web"));
    set(QStringLiteral("Host"), QStringLiteral("h"));
    set(QStringLiteral("Username"), QStringLiteral("u"));
    // The disk is full.
    setBoxFileFaultHook([](BoxFileOp op, const QString &, qint64 *) { return op == BoxFileOp::Append ? ENOSPC : 0; });
    pressSave();
    EXPECT_TRUE(waitUntil([&] { return !toastText().isEmpty(); }));
    setBoxFileFaultHook({});
    EXPECT_TRUE(toastText().startsWith(QStringLiteral("Couldn't save: "))) << toastText().toStdString();
    EXPECT_TRUE(toastText().contains(QStringLiteral("No space left on device"))) << toastText().toStdString();
    EXPECT_TRUE(storage->getConnections().isEmpty());
    EXPECT_EQ(savedCallbacks, 0);
    EXPECT_EQ(field(QStringLiteral("Name"))->text(), QStringLiteral("web"));
    // With room again, the same form saves.
    pressSave();
    EXPECT_EQ(onlyStored().name, QStringLiteral("web"));
    EXPECT_EQ(savedCallbacks, 1);
}

TEST_F(ConnectionEditorTest, UnknownStoredKeyJumpHostAndProfileIdsAreShownAsTheyCanBeAndSavedUnchanged) {
    saveKey(QStringLiteral("k1"), QStringLiteral("laptop key"));
    const struct {
        const char *keyId, *shown;
    } cases[] = {{"sshdir:id_ed25519", "id_ed25519"}, {"gone-key-id", "gone-key-id"}};
    for (const auto &k : cases) {
        SCOPED_TRACE(k.keyId);
        SSHConnection c = test::makeConnection(QStringLiteral("c1"), QStringLiteral("db"));
        c.useKey = true;
        c.privateKeyId = QString::fromLatin1(k.keyId);
        c.proxyJumpId = QStringLiteral("no-such-connection");
        c.wireguardProfileId = QStringLiteral("wg-gone");
        saveStored(c);
        open(storage->getConnections().at(0));
        QComboBox *keys = combo(QStringLiteral("SSH key"));
        EXPECT_EQ(entries(keys), (QStringList{QString::fromLatin1(k.shown), QStringLiteral("laptop key")}));
        EXPECT_EQ(keys->currentIndex(), 0);
        EXPECT_EQ(combo(QStringLiteral("ProxyJump / bastion (optional)"))->currentIndex(), -1);
        // A profile id that matches no saved profile is an extra entry with the raw id.
        QComboBox *vpn = editor->findChild<QComboBox *>(QStringLiteral("wgProfileSelector"));
        EXPECT_EQ(entries(vpn), (QStringList{QStringLiteral("None"), QStringLiteral("wg-gone")}));
        EXPECT_EQ(vpn->currentIndex(), 1);
        pressSave();
        const SSHConnection saved = onlyStored();
        EXPECT_EQ(saved.wireguardProfileId, QStringLiteral("wg-gone"));
        EXPECT_EQ(saved.privateKeyId, QString::fromLatin1(k.keyId));
        EXPECT_EQ(saved.proxyJumpId, QStringLiteral("no-such-connection"));
    }
}

TEST_F(ConnectionEditorTest, TheEditedConnectionIsAbsentFromItsOwnJumpHostList) {
    saveStored(test::makeConnection(QStringLiteral("a"), QStringLiteral("alpha")));
    saveStored(test::makeConnection(QStringLiteral("b"), QStringLiteral("beta")));
    open(*stored(QStringLiteral("a")));
    const QStringList jump = entries(combo(QStringLiteral("ProxyJump / bastion (optional)")));
    EXPECT_EQ(jump, (QStringList{QStringLiteral("(Direct, no bastion)"), QStringLiteral("beta (host-b)")}));
    // A connection added elsewhere joins the list; typed text stays.
    set(QStringLiteral("Name"), QStringLiteral("typed"));
    saveStored(test::makeConnection(QStringLiteral("c"), QStringLiteral("gamma")));
    spin();
    EXPECT_TRUE(entries(combo(QStringLiteral("ProxyJump / bastion (optional)"))).contains(QStringLiteral("gamma (host-c)")));
    EXPECT_EQ(field(QStringLiteral("Name"))->text(), QStringLiteral("typed"));
}

TEST_F(ConnectionEditorTest, GroupSuggestionsFollowTheTypedText) {
    const QStringList groups{QStringLiteral("Prod"), QStringLiteral("prod"), QStringLiteral("Staging")};
    const struct {
        const char *typed;
        QStringList want;
    } cases[] = {
        {"", groups},
        {"   ", groups},
        {"pro", {QStringLiteral("Prod"), QStringLiteral("prod")}},
        {"prod", {}},
        {" PROD ", {}},
        {"ag", {QStringLiteral("Staging")}},
        {"x", {}},
    };
    for (const auto &k : cases) {
        EXPECT_EQ(groupSuggestions(groups, QString::fromLatin1(k.typed)), k.want) << k.typed;
    }

    for (const char *g : {"Staging", "prod", "Prod"}) {
        SSHConnection c = test::makeConnection(QString::fromLatin1(g), QStringLiteral("n"));
        c.group = QString::fromLatin1(g);
        saveStored(c);
    }
    open();
    QLineEdit *group = field(QStringLiteral("Group"));
    group->setFocus();
    QTest::keyClicks(group, QStringLiteral("pro"));
    spin();
    EXPECT_EQ(editor->groupSuggestionModel()->stringList(), (QStringList{QStringLiteral("Prod"), QStringLiteral("prod")}));
    EXPECT_TRUE(editor->groupCompleter()->popup()->isVisible());
    QTest::keyClicks(group, QStringLiteral("d"));
    spin();
    EXPECT_FALSE(editor->groupCompleter()->popup()->isVisible());
}

TEST_F(ConnectionEditorTest, TheColourRowSelectsTheStoredColourAndKeepsAForeignOne) {
    const struct {
        std::optional<qint64> stored;
        const char *selected;  // none: no swatch selected
    } cases[] = {{std::nullopt, "swatch-none"}, {0xFF43A047, "swatch-FF43A047"}, {0xFF123456, nullptr}};
    for (const auto &k : cases) {
        SCOPED_TRACE(k.selected ? k.selected : "foreign");
        SSHConnection c = test::makeConnection(QStringLiteral("c1"));
        c.colorValue = k.stored;
        saveStored(c);
        open(storage->getConnections().at(0));
        const QList<ColourSwatch *> swatches = editor->findChildren<ColourSwatch *>();
        ASSERT_EQ(swatches.size(), 9);
        QStringList checked;
        for (ColourSwatch *s : swatches) {
            if (s->isChecked()) checked << s->objectName();
        }
        EXPECT_EQ(checked, k.selected ? QStringList{QString::fromLatin1(k.selected)} : QStringList{});
        pressSave();
        EXPECT_EQ(onlyStored().colorValue, k.stored);
    }
    // The no-colour choice clears a colour.
    QTest::mouseClick(editor->findChild<ColourSwatch *>(QStringLiteral("swatch-none")), Qt::LeftButton);
    EXPECT_EQ(editor->colourValue(), std::nullopt);
    pressSave();
    EXPECT_EQ(onlyStored().colorValue, std::nullopt);
}

TEST_F(ConnectionEditorTest, ANewConnectionChosenWhileEditingStartsAnEmptyFormAndLeavesTheEditedOneAlone) {
    SSHConnection c = test::makeConnection(QStringLiteral("c1"), QStringLiteral("db"));
    c.password = QStringLiteral("pw");
    saveStored(c);
    open(storage->getConnections().at(0));
    ASSERT_TRUE(waitUntil([&] { return field(QStringLiteral("Password"))->text() == QStringLiteral("pw"); }));
    editor->setConnection(std::nullopt);
    spin();
    EXPECT_FALSE(editor->isEditing());
    EXPECT_EQ(field(QStringLiteral("Name"))->text(), QString());
    EXPECT_EQ(field(QStringLiteral("Password"))->text(), QString());
    set(QStringLiteral("Name"), QStringLiteral("new one"));
    set(QStringLiteral("Host"), QStringLiteral("h2"));
    set(QStringLiteral("Username"), QStringLiteral("u2"));
    pressSave();
    ASSERT_EQ(storage->getConnections().size(), 2);
    EXPECT_EQ(stored(QStringLiteral("c1"))->name, QStringLiteral("db"));
    EXPECT_EQ(secret(SecretKeys::connectionPassword(QStringLiteral("c1"))), QStringLiteral("pw"));
}

TEST_F(ConnectionEditorTest, KeyLoginWithoutKeysOffersTheKeyManager) {
    kit::PageStack stack;
    auto *root = new QWidget;
    stack.push(root);
    editor = new ConnectionEditorScreen(*app, std::nullopt, false);
    stack.push(editor);
    stack.resize(700, 900);
    stack.show();
    spin();
    EXPECT_TRUE(test::hasLabel(editor, QStringLiteral("New connection")));
    byName<QCheckBox>(editor, QStringLiteral("SSH key authentication"))->setChecked(true);
    EXPECT_TRUE(test::hasLabel(editor, QStringLiteral("No SSH keys yet. Add some from the key manager.")));
    QTest::mouseClick(test::byText<QPushButton>(editor, QStringLiteral("Create or import a key")), Qt::LeftButton);
    spin();
    ASSERT_EQ(stack.depth(), 3);
    EXPECT_EQ(stack.top()->objectName(), QStringLiteral("key-manager"));
    // A key stored meanwhile appears when the user comes back.
    saveKey(QStringLiteral("k9"), QStringLiteral("fresh key"));
    stack.pop();
    spin();
    EXPECT_EQ(entries(byName<QComboBox>(editor, QStringLiteral("SSH key"))), QStringList{QStringLiteral("fresh key")});

    // The page form closes itself after a save.
    byName<QLineEdit>(editor, QStringLiteral("Name"))->setText(QStringLiteral("n"));
    byName<QLineEdit>(editor, QStringLiteral("Host"))->setText(QStringLiteral("h"));
    byName<QLineEdit>(editor, QStringLiteral("Username"))->setText(QStringLiteral("u"));
    QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return stack.depth() == 1; }));
    EXPECT_TRUE(onlyStored().useKey);
    EXPECT_EQ(onlyStored().privateKeyId, std::nullopt);
}

class ProxyTestTest : public ConnectionEditorTest {
protected:
    void fillProxy(quint16 port, const QString &user, const QString &password) {
        set(QStringLiteral("Host"), QStringLiteral("127.0.0.1"));
        set(QStringLiteral("Port"), QString::number(sshPort));
        set(QStringLiteral("Proxy host"), QStringLiteral("127.0.0.1"));
        set(QStringLiteral("Proxy port"), QString::number(port));
        set(QStringLiteral("Proxy user (optional)"), user);
        set(QStringLiteral("Proxy password (optional)"), password);
    }
    QPushButton *testButton() const { return editor->findChild<QPushButton *>(QStringLiteral("proxy-test")); }
    QString outcome() const { return editor->findChild<QLabel *>(QStringLiteral("proxy-test-outcome"))->text(); }
    // A port that listens, for the proxy to reach.
    quint16 sshPort = 0;
};

TEST_F(ProxyTestTest, TheTestReportsProxyOkAnAuthenticationFailureAndARefusal) {
    test::TinyproxyFixture proxy;
    ASSERT_TRUE(proxy.isRunning()) << proxy.error().toStdString();
    QTcpServer target;
    ASSERT_TRUE(target.listen(QHostAddress::LocalHost));
    sshPort = target.serverPort();
    open();
    EXPECT_FALSE(testButton()->isEnabled());  // no proxy host yet
    set(QStringLiteral("Proxy host"), QStringLiteral("   "));
    EXPECT_FALSE(testButton()->isEnabled());

    fillProxy(proxy.port(), proxy.user(), proxy.password());
    EXPECT_TRUE(testButton()->isEnabled());
    QTest::mouseClick(testButton(), Qt::LeftButton);
    EXPECT_EQ(testButton()->text(), QStringLiteral("Testing…"));
    EXPECT_FALSE(testButton()->isEnabled());
    ASSERT_TRUE(waitUntil([&] { return !outcome().isEmpty(); }, std::chrono::seconds(20)));
    EXPECT_EQ(outcome(), QStringLiteral("Proxy OK"));
    EXPECT_EQ(testButton()->text(), QStringLiteral("Test"));

    // Without credentials the proxy asks for them (407); with a wrong password it refuses (401).
    const struct {
        QString user, password, want;
    } refusals[] = {{QString(), QString(), QStringLiteral("Proxy failed: 407 Proxy Authentication Required")},
                    {proxy.user(), QStringLiteral("wrong"), QStringLiteral("Proxy failed: 401 Unauthorized")}};
    for (const auto &k : refusals) {
        fillProxy(proxy.port(), k.user, k.password);
        QTest::mouseClick(testButton(), Qt::LeftButton);
        EXPECT_EQ(outcome(), QString());  // the old outcome goes when a test starts
        ASSERT_TRUE(waitUntil([&] { return !outcome().isEmpty(); }, std::chrono::seconds(20)));
        EXPECT_EQ(outcome(), k.want);
    }

    fillProxy(test::freeTcpPort(), proxy.user(), proxy.password());
    QTest::mouseClick(testButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !outcome().isEmpty(); }, std::chrono::seconds(20)));
    EXPECT_TRUE(outcome().startsWith(QStringLiteral("Proxy failed: "))) << outcome().toStdString();
    EXPECT_TRUE(testButton()->isEnabled());
}

TEST_F(ProxyTestTest, AProxyThatNeverAnswersFailsAfterTenSecondsOnTheEditorsClock) {
    test::StalledListener stalled;
    ASSERT_TRUE(stalled.isValid());
    sshPort = 22;
    open();
    editor->setClock(&clock);
    fillProxy(stalled.port(), QString(), QString());
    QTest::mouseClick(testButton(), Qt::LeftButton);
    spin(20);
    clock.advance(9'999);
    spin(20);
    EXPECT_EQ(outcome(), QString());
    EXPECT_EQ(testButton()->text(), QStringLiteral("Testing…"));
    clock.advance(1);
    ASSERT_TRUE(waitUntil([&] { return !outcome().isEmpty(); }));
    EXPECT_TRUE(outcome().startsWith(QStringLiteral("Proxy failed: "))) << outcome().toStdString();
    EXPECT_EQ(testButton()->text(), QStringLiteral("Test"));
}

}  // namespace
}  // namespace qo
