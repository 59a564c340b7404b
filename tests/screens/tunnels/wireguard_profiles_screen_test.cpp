// The WireGuard profile manager as a user meets it: importing a .conf file (the private key goes to
// the secret store only, never into a box file or onto the screen), the one message for every file
// that cannot become a profile, renaming (also of a profile deleted elsewhere meanwhile), and
// deleting after a confirmation that says how many connections use the profile.

#include "screens/tunnels/wireguard_profiles_screen.h"

#include "screens/connections/connection_editor_screen.h"

#include "screens/screen_test_util.h"

#include "platform/secrets/secret_keys.h"
#include "screens/screen_parts.h"
#include "widgets/kit/confirm_dialog.h"

#include <QAction>
#include <QComboBox>
#include <QDirIterator>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace qo {
namespace {

using test::runTask;
using test::spin;
using test::waitUntil;

const QString kPrivate = QString::fromLatin1(QByteArray(32, '\x11').toBase64());
const QString kPeer = QString::fromLatin1(QByteArray(32, '\x22').toBase64());
const QString kInvalid = QStringLiteral("That .conf file isn't a valid WireGuard profile.");

QString conf(const QString &endpoint) {
    return QStringLiteral("[Interface]\nPrivateKey = %1\nAddress = 10.8.0.2/32\nDNS = 10.8.0.1\n\n"
                          "[Peer]\nPublicKey = %2\nEndpoint = %3\nAllowedIPs = 0.0.0.0/0, ::/0\n"
                          "PersistentKeepalive = 25\n")
        .arg(kPrivate, kPeer, endpoint);
}

class WireGuardManagerTest : public test::ScreenTest {
protected:
    void TearDown() override {
        WireGuardManagerScreen::setFilePicker({});
        test::ScreenTest::TearDown();
    }
    WireGuardManagerScreen *open() {
        screen = new WireGuardManagerScreen(*app, true);
        show(screen);
        return screen;
    }
    QString writeFile(const QByteArray &bytes) {
        const QString path = home.path() + QStringLiteral("/wg%1.conf").arg(++files);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }
    WireGuardProfileEntity saveProfile(const QString &id, const QString &name) {
        WireGuardProfileEntity e;
        e.id = id;
        e.name = name;
        e.profile.endpoint = name + QStringLiteral(".example.net:51820");
        e.profile.peerPublicKey = kPeer;
        runTask(app->saveWireguardProfile(e, kPrivate));
        return e;
    }
    QStringList cardNames() const {
        QStringList out;
        for (QLabel *l : screen->findChildren<QLabel *>(QStringLiteral("wg-name"))) out << l->text();
        return out;
    }
    void runEntry(const QString &entry, int card = 0) const {
        const QList<QAction *> actions = screen->findChildren<QAction *>(entry);
        ASSERT_GT(actions.size(), card);
        actions.at(card)->trigger();
        spin();
    }
    // The add sheet, its one entry, then the file picker answering `path`.
    void importThroughSheet(const QString &path) {
        WireGuardManagerScreen::setFilePicker([path](QWidget *) { return path; });
        WireGuardManagerScreen::showAddProfileDialog(screen, *app);
        spin();
        QDialog *sheet = test::shownDialog(host.get(), "wg-add-sheet");
        ASSERT_NE(sheet, nullptr);
        auto *entry = sheet->findChild<QPushButton *>(QStringLiteral("wg-import-conf"));
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->accessibleName(), QStringLiteral("Import .conf"));
        EXPECT_EQ(entry->accessibleDescription(), QStringLiteral("Add a profile from a WireGuard .conf file"));
        QTest::mouseClick(entry, Qt::LeftButton);
        spin(20);
    }
    // The name dialog shown now: its title and text, then the answer (none: Cancel).
    QString answerName(const std::optional<QString> &answer, QString *title = nullptr) {
        QDialog *dialog = test::shownDialog(host.get(), "wg-name-dialog");
        if (!dialog) {
            ADD_FAILURE() << "no name dialog";
            return {};
        }
        if (title) *title = dialog->windowTitle();
        auto *field = test::byName<QLineEdit>(dialog, QStringLiteral("Name"));
        const QString shown = field->text();
        if (answer) {
            field->setText(*answer);
            QTest::mouseClick(test::byText<QPushButton>(dialog, QStringLiteral("Save")), Qt::LeftButton);
        } else {
            QTest::mouseClick(test::byText<QPushButton>(dialog, QStringLiteral("Cancel")), Qt::LeftButton);
        }
        spin(20);
        return shown;
    }
    // Whether any file of the data folder holds the text.
    bool storedInAnyFile(const QString &text) const {
        QDirIterator it(home.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile f(it.next());
            if (f.open(QIODevice::ReadOnly) && f.readAll().contains(text.toUtf8())) return true;
        }
        return false;
    }
    bool shownAnywhere(const QString &text) const {
        for (QLabel *l : host->findChildren<QLabel *>())
            if (l->text().contains(text)) return true;
        for (QLineEdit *e : host->findChildren<QLineEdit *>())
            if (e->text().contains(text)) return true;
        return false;
    }

    WireGuardManagerScreen *screen = nullptr;
    int files = 0;
};

TEST_F(WireGuardManagerTest, ImportingAConfFileStoresTheProfileWithItsKeyInTheSecretStoreOnly) {
    open();
    EXPECT_TRUE(test::hasLabel(screen, QStringLiteral(
                                           "No saved VPN profiles yet. Import a .conf file or scan a QR code to add one.")));
    importThroughSheet(writeFile(conf(QStringLiteral("vpn.example.com:51820")).toUtf8()));
    QString title;
    // The endpoint's host is suggested; the answer is trimmed.
    EXPECT_EQ(answerName(QStringLiteral("  Office VPN  "), &title), QStringLiteral("vpn.example.com"));
    EXPECT_EQ(title, QStringLiteral("Name this profile"));
    ASSERT_TRUE(waitUntil([&] { return storage->getWireguardProfiles().size() == 1; }));

    const WireGuardProfileEntity saved = storage->getWireguardProfiles().first();
    EXPECT_EQ(saved.name, QStringLiteral("Office VPN"));
    EXPECT_EQ(QUuid::fromString(saved.id).version(), QUuid::Random);
    EXPECT_EQ(saved.profile.endpoint, QStringLiteral("vpn.example.com:51820"));
    EXPECT_EQ(saved.profile.peerPublicKey, kPeer);
    EXPECT_EQ(saved.profile.allowedIPs, (QStringList{QStringLiteral("0.0.0.0/0"), QStringLiteral("::/0")}));
    EXPECT_EQ(saved.profile.keepalive, 25);
    EXPECT_EQ(secret(SecretKeys::wgProfilePrivate(saved.id)), kPrivate);
    EXPECT_TRUE(waitUntil([&] { return toastText() == QStringLiteral("Profile \"Office VPN\" saved"); }));

    // The key is nowhere but in the secret store: not in the data files (the imported .conf
    // aside), not on screen.
    for (int i = 1; i <= files; ++i) QFile::remove(home.path() + QStringLiteral("/wg%1.conf").arg(i));
    EXPECT_FALSE(storedInAnyFile(kPrivate));
    spin();
    EXPECT_EQ(cardNames(), QStringList{QStringLiteral("Office VPN")});
    EXPECT_TRUE(test::hasLabel(screen, QStringLiteral("vpn.example.com:51820")));
    EXPECT_FALSE(shownAnywhere(kPrivate));
}

TEST_F(WireGuardManagerTest, FilesThatCannotBecomeAProfileShowOneMessageAndSaveNothing) {
    open();
    const struct {
        const char *what;
        std::optional<QByteArray> bytes;  // none: a path with no file
    } cases[] = {
        {"no private key", conf(QStringLiteral("h:1")).toUtf8().replace("PrivateKey", "# PrivateKey")},
        {"an empty file", QByteArray("  \n")},
        {"not UTF-8", QByteArray("[Interface]\nPrivateKey = \xff\xfe\n")},
        {"a missing file", std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        if (kit::Toast *t = kit::Toast::current(host.get())) t->dismiss();
        importThroughSheet(c.bytes ? writeFile(*c.bytes) : home.path() + QStringLiteral("/nothing-here.conf"));
        EXPECT_EQ(test::shownDialog(host.get(), "wg-name-dialog"), nullptr);
        EXPECT_EQ(toastText(), kInvalid);
    }

    // Cancelling the file dialog, the name dialog, or a blank name: nothing saved, nothing said.
    if (kit::Toast *t = kit::Toast::current(host.get())) t->dismiss();
    importThroughSheet(QString());
    const QString good = writeFile(conf(QStringLiteral("endpoint-without-port")).toUtf8());
    importThroughSheet(good);
    EXPECT_EQ(answerName(std::nullopt), QStringLiteral("endpoint-without-port"));
    importThroughSheet(good);
    answerName(QStringLiteral("   "));
    spin(20);
    EXPECT_TRUE(storage->getWireguardProfiles().isEmpty());
    EXPECT_TRUE(secrets->entries().isEmpty());
    EXPECT_EQ(toastText(), QString());
}

TEST_F(WireGuardManagerTest, TheSuggestedNameIsTheEndpointBeforeItsLastColon) {
    const struct {
        const char *endpoint, *name;
    } cases[] = {{"vpn.example.com:51820", "vpn.example.com"},
                 {"[2001:db8::1]:51820", "[2001:db8::1]"},
                 {"203.0.113.7:443", "203.0.113.7"},
                 {"no-port.example.com", "no-port.example.com"},
                 {":51820", ":51820"}};
    for (const auto &c : cases) {
        EXPECT_EQ(WireGuardManagerScreen::defaultName(QString::fromLatin1(c.endpoint)), QString::fromLatin1(c.name))
            << c.endpoint;
    }
}

TEST_F(WireGuardManagerTest, RenamingKeepsTheKeyAndASameNameWritesNothing) {
    saveProfile(QStringLiteral("p1"), QStringLiteral("home"));
    open();
    const int before = notifications;
    for (const QString &same : {QStringLiteral("home"), QStringLiteral("  home "), QStringLiteral("  ")}) {
        runEntry(QStringLiteral("rename"));
        answerName(same);
    }
    EXPECT_EQ(notifications, before);

    runEntry(QStringLiteral("rename"));
    QString title;
    EXPECT_EQ(answerName(QStringLiteral(" cabin "), &title), QStringLiteral("home"));
    EXPECT_EQ(title, QStringLiteral("Rename profile"));
    ASSERT_TRUE(waitUntil([&] { return cardNames() == QStringList{QStringLiteral("cabin")}; }));
    EXPECT_EQ(storage->getWireguardProfile(QStringLiteral("p1"))->name, QStringLiteral("cabin"));
    EXPECT_EQ(secret(SecretKeys::wgProfilePrivate(QStringLiteral("p1"))), kPrivate);
}

TEST_F(WireGuardManagerTest, ARenameWhoseScreenWentDuringTheKeyringReadStillSavesAndTouchesNoScreen) {
    saveProfile(QStringLiteral("p1"), QStringLiteral("home"));
    open();
    // The keyring read may wait on an unlock prompt; the screen goes meanwhile.
    QPointer<WireGuardManagerScreen> shown(screen);
    secrets->onCall = [&](const char *operation, const QString &key) {
        if (QByteArray(operation) == "read" && key == SecretKeys::wgProfilePrivate(QStringLiteral("p1")) && shown)
            delete shown.data();
    };
    runEntry(QStringLiteral("rename"));
    screen = nullptr;
    answerName(QStringLiteral("cabin"));
    secrets->onCall = {};
    EXPECT_TRUE(shown.isNull());
    ASSERT_TRUE(
        waitUntil([&] { return storage->getWireguardProfile(QStringLiteral("p1"))->name == QStringLiteral("cabin"); }));
    EXPECT_EQ(secret(SecretKeys::wgProfilePrivate(QStringLiteral("p1"))), kPrivate);
}

TEST_F(WireGuardManagerTest, RenamingAProfileDeletedElsewhereIsRefusedAndDoesNotBringItBack) {
    saveProfile(QStringLiteral("p1"), QStringLiteral("home"));
    open();
    // Deleted behind the screen's back (another window, a sync): the card is still shown.
    runTask(storage->deleteWireguardProfile(QStringLiteral("p1")));
    runEntry(QStringLiteral("rename"));
    answerName(QStringLiteral("cabin"));
    EXPECT_TRUE(waitUntil([&] {
        return toastText() == QStringLiteral("This profile was deleted elsewhere and can no longer be renamed.");
    }));
    EXPECT_FALSE(storage->getWireguardProfile(QStringLiteral("p1")));
    EXPECT_FALSE(secret(SecretKeys::wgProfilePrivate(QStringLiteral("p1"))));
}

TEST_F(WireGuardManagerTest, DeletingAsksFirstAndLeavesTheConnectionsThatUseTheProfile) {
    saveProfile(QStringLiteral("p1"), QStringLiteral("office"));
    saveProfile(QStringLiteral("p2"), QStringLiteral("spare"));
    for (const QString &id : {QStringLiteral("c1"), QStringLiteral("c2")}) {
        SSHConnection c = test::makeConnection(id, QStringLiteral("via ") + id);
        c.wireguardProfileId = QStringLiteral("p1");
        runTask(app->saveConnection(c));
    }
    open();
    EXPECT_EQ(cardNames(), (QStringList{QStringLiteral("office"), QStringLiteral("spare")}));
    EXPECT_TRUE(test::hasLabel(screen, QStringLiteral("Used by 2 connections")));

    const auto confirmText = [&](int card, bool yes) {
        runEntry(QStringLiteral("delete"), card);
        auto *dialog = qobject_cast<kit::ConfirmDialog *>(test::shownDialog(host.get(), "kit-confirm"));
        if (!dialog) {
            ADD_FAILURE() << "no confirmation";
            return QString();
        }
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Delete"));
        EXPECT_EQ(dialog->primaryButton()->text(), QStringLiteral("Delete"));
        const QString text = dialog->textLabel()->text();
        QTest::mouseClick(yes ? dialog->primaryButton() : dialog->cancelButton(), Qt::LeftButton);
        spin(20);
        return text;
    };
    EXPECT_EQ(confirmText(0, false), QStringLiteral("Delete \"office\"?\n\nUsed by 2 connections"));
    EXPECT_EQ(storage->getWireguardProfiles().size(), 2);
    EXPECT_EQ(confirmText(1, false), QStringLiteral("Delete \"spare\"?"));

    EXPECT_EQ(confirmText(0, true), QStringLiteral("Delete \"office\"?\n\nUsed by 2 connections"));
    ASSERT_TRUE(waitUntil([&] { return cardNames() == QStringList{QStringLiteral("spare")}; }));
    EXPECT_FALSE(storage->getWireguardProfile(QStringLiteral("p1")));
    EXPECT_FALSE(secret(SecretKeys::wgProfilePrivate(QStringLiteral("p1"))));
    for (const SSHConnection &c : storage->getConnections()) EXPECT_EQ(c.wireguardProfileId, QStringLiteral("p1"));
}

TEST_F(WireGuardManagerTest, ImportNewInTheConnectionEditorChoosesTheImportedProfileAndKeepsTheForm) {
    saveProfile(QStringLiteral("p1"), QStringLiteral("old"));
    auto *editor = new ConnectionEditorScreen(*app, std::nullopt, true);
    show(editor);
    screen = nullptr;
    auto *name = test::byName<QLineEdit>(editor, QStringLiteral("Name"));
    ASSERT_NE(name, nullptr);
    name->setText(QStringLiteral("typed before"));
    auto *box = editor->findChild<QComboBox *>(QStringLiteral("wgProfileSelector"));
    auto *importNew = test::byText<QPushButton>(editor, QStringLiteral("Import new"));
    ASSERT_NE(importNew, nullptr);

    // A cancelled sheet chooses nothing.
    QTest::mouseClick(importNew, Qt::LeftButton);
    spin();
    QDialog *sheet = test::shownDialog(host.get(), "wg-add-sheet");
    ASSERT_NE(sheet, nullptr);
    sheet->reject();
    spin(20);
    EXPECT_EQ(box->currentText(), QStringLiteral("None"));

    const QString path = writeFile(conf(QStringLiteral("new.example.org:51820")).toUtf8());
    WireGuardManagerScreen::setFilePicker([path](QWidget *) { return path; });
    QTest::mouseClick(importNew, Qt::LeftButton);
    spin();
    sheet = test::shownDialog(host.get(), "wg-add-sheet");
    ASSERT_NE(sheet, nullptr);
    QTest::mouseClick(sheet->findChild<QPushButton *>(QStringLiteral("wg-import-conf")), Qt::LeftButton);
    spin(20);
    answerName(QStringLiteral("fresh"));
    ASSERT_TRUE(waitUntil([&] { return box->currentText() == QStringLiteral("fresh"); }));
    EXPECT_EQ(name->text(), QStringLiteral("typed before"));
    // Only the first new profile is taken; one added later leaves the choice alone.
    saveProfile(QStringLiteral("p3"), QStringLiteral("later"));
    spin();
    EXPECT_EQ(box->currentText(), QStringLiteral("fresh"));
}

}  // namespace
}  // namespace qo
