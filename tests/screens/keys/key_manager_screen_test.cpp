// The key manager as a user meets it: importing from a file and from pasted text (BOM and CR LF
// cleaned, blanks refused), copying the public line, deleting after a confirmation, and installing
// a key on a real server through the session picker and the confirmation.

#include "screens/keys/key_manager_screen.h"

#include "screens/screen_test_util.h"

#include "screens/screen_parts.h"
#include "services/keys/ssh_keygen.h"
#include "support/sshd_fixture.h"
#include "widgets/kit/confirm_dialog.h"

#include <QAction>
#include <QClipboard>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

namespace qo {
namespace {

using test::byName;
using test::runTask;
using test::spin;
using test::waitUntil;

class KeyManagerTest : public test::ScreenTest {
protected:
    void TearDown() override {
        KeyManagerScreen::setFilePicker({});
        test::ScreenTest::TearDown();
    }
    KeyManagerScreen *open() {
        screen = new KeyManagerScreen(*app, true);
        show(screen);
        return screen;
    }
    static GeneratedSshKeyPair newKey(const QString &comment = {}) {
        return runTask(SshKeygen::generateEd25519(comment));
    }
    SSHKeyPair stored(const QString &name) const {
        for (const SSHKeyPair &k : storage->getKeys()) {
            if (k.name == name) return *runTask(storage->getKeyWithPrivate(k.id));
        }
        ADD_FAILURE() << "no key named " << name.toStdString();
        return {};
    }
    QStringList cardNames() const {
        QStringList out;
        for (QLabel *l : screen->findChildren<QLabel *>(QStringLiteral("key-name"))) out << l->text();
        return out;
    }
    void runEntry(const QString &entry, int card = 0) const {
        const QList<QAction *> actions = screen->findChildren<QAction *>(entry);
        ASSERT_GT(actions.size(), card);
        actions.at(card)->trigger();
        spin();
    }
    // Fills and answers the paste dialog.
    void paste(const QString &name, const QString &key, bool save = true) {
        launchGuarded(KeyManagerScreen::pasteKey(screen, *app), QStringLiteral("test"));
        spin();
        QDialog *dialog = test::openDialog();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Paste SSH key"));
        byName<QLineEdit>(dialog, QStringLiteral("Name"))->setText(name);
        byName<QPlainTextEdit>(dialog, QStringLiteral("Paste private key"))->setPlainText(key);
        QTest::mouseClick(test::byText<QPushButton>(dialog, save ? QStringLiteral("Save") : QStringLiteral("Cancel")),
                          Qt::LeftButton);
        spin(20);
    }
    bool waitForToast(const QString &text) {
        return waitUntil([&] { return toastText() == text; });
    }

    KeyManagerScreen *screen = nullptr;
};

TEST_F(KeyManagerTest, AKeyFileWithABomAndWindowsLineEndsIsStoredCleanUnderTheFilesName) {
    const GeneratedSshKeyPair key = newKey(QStringLiteral("me@laptop"));
    const QString path = home.path() + QStringLiteral("/id_work.pem");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("\xEF\xBB\xBF" + key.privateKeyPem.toUtf8().replace("\n", "\r\n") + "\r\n\r\n");
    f.close();
    open();
    EXPECT_TRUE(test::hasLabel(screen, QStringLiteral("Tap + to import or paste a key")));
    KeyManagerScreen::setFilePicker([&](QWidget *) { return path; });
    runTask(KeyManagerScreen::importFromFile(screen, *app));
    ASSERT_TRUE(waitUntil([&] { return storage->getKeys().size() == 1; }));
    const SSHKeyPair k = stored(QStringLiteral("id_work.pem"));
    EXPECT_EQ(k.privateKey, key.privateKeyPem.trimmed());
    EXPECT_EQ(k.publicKey, key.publicKeyLine.section(QLatin1Char(' '), 0, 1));
    EXPECT_EQ(k.fingerprint, key.fingerprint);
    EXPECT_EQ(k.type, QStringLiteral("ed25519"));
    EXPECT_EQ(k.source, SshKeySource::imported);
    EXPECT_TRUE(waitForToast(QStringLiteral("Key \"id_work.pem\" imported · ") + key.fingerprint));
    spin();
    EXPECT_EQ(cardNames(), QStringList{QStringLiteral("id_work.pem")});
    EXPECT_FALSE(test::hasLabel(screen, QStringLiteral("Tap + to import or paste a key")));

    // No file chosen: nothing happens; an unreadable one says why.
    KeyManagerScreen::setFilePicker([](QWidget *) { return QString(); });
    runTask(KeyManagerScreen::importFromFile(screen, *app));
    KeyManagerScreen::setFilePicker([&](QWidget *) { return home.path() + QStringLiteral("/missing"); });
    runTask(KeyManagerScreen::importFromFile(screen, *app));
    EXPECT_TRUE(toastText().startsWith(QStringLiteral("Import error: "))) << toastText().toStdString();
    EXPECT_EQ(storage->getKeys().size(), 1);
}

TEST_F(KeyManagerTest, PastedKeysAreCleanedNamedAndBlanksAreRefused) {
    const GeneratedSshKeyPair key = newKey();
    open();
    paste(QString(), QStringLiteral("\uFEFF") + QString(key.privateKeyPem).replace(QLatin1Char('\n'), QStringLiteral("\r\n")));
    ASSERT_TRUE(waitUntil([&] { return storage->getKeys().size() == 1; }));
    EXPECT_EQ(stored(QStringLiteral("imported_key")).privateKey, key.privateKeyPem.trimmed());

    paste(QStringLiteral("  "), key.privateKeyPem);  // a name of blanks is kept as typed
    ASSERT_TRUE(waitUntil([&] { return storage->getKeys().size() == 2; }));
    EXPECT_EQ(stored(QStringLiteral("  ")).fingerprint, key.fingerprint);

    const struct {
        const char *what;
        QString text;
    } refused[] = {{"blanks", QStringLiteral("   \r\n  ")},
                   {"not a key", QStringLiteral("hello")},
                   {"cut short", key.privateKeyPem.left(120)}};
    for (const auto &k : refused) {
        SCOPED_TRACE(k.what);
        paste(QStringLiteral("bad"), k.text);
        EXPECT_TRUE(waitForToast(
            QStringLiteral("Couldn't parse the SSH key. The pasted text may have extra characters, broken line endings, or "
                           "the key may be encrypted with a passphrase.")));
    }
    // An empty key field, or Cancel, does nothing.
    if (kit::Toast *t = kit::Toast::current(host.get())) t->dismiss();
    paste(QStringLiteral("empty"), QString());
    paste(QStringLiteral("cancelled"), key.privateKeyPem, false);
    EXPECT_EQ(toastText(), QString());
    EXPECT_EQ(storage->getKeys().size(), 2);
}

TEST_F(KeyManagerTest, CopyPutsThePublicLineOnTheClipboardAndDeleteAsksFirst) {
    const GeneratedSshKeyPair key = newKey();
    open();
    runTask(KeyManagerScreen::saveKeyFromContent(screen, *app, key.privateKeyPem, QStringLiteral("work")));
    SSHKeyPair noPub;
    noPub.id = QStringLiteral("np");
    noPub.name = QStringLiteral("legacy");
    noPub.privateKey = QStringLiteral("x");
    runTask(app->saveKey(noPub));
    spin();
    ASSERT_EQ(cardNames(), (QStringList{QStringLiteral("work"), QStringLiteral("legacy")}));

    runEntry(QStringLiteral("copy_pub"), 0);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), key.publicKeyLine.section(QLatin1Char(' '), 0, 1));
    EXPECT_EQ(toastText(), QStringLiteral("Public key copied to clipboard"));
    // A key without a public line copies the empty text and still says so.
    runEntry(QStringLiteral("copy_pub"), 1);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QString());
    EXPECT_EQ(toastText(), QStringLiteral("Public key copied to clipboard"));

    for (const char *answer : {"cancel", "dismiss", "delete"}) {
        SCOPED_TRACE(answer);
        runEntry(QStringLiteral("delete"), 1);
        auto *dialog = qobject_cast<kit::ConfirmDialog *>(test::openDialog());
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Delete key"));
        EXPECT_EQ(dialog->textLabel()->text(), QStringLiteral("Delete \"legacy\"?"));
        if (QByteArray(answer) == "cancel") dialog->cancelButton()->click();
        else if (QByteArray(answer) == "dismiss") dialog->reject();
        else dialog->primaryButton()->click();
        spin(20);
    }
    ASSERT_TRUE(waitUntil([&] { return storage->getKeys().size() == 1; }));
    EXPECT_EQ(storage->getKeys().at(0).name, QStringLiteral("work"));
    spin();
    EXPECT_EQ(cardNames(), QStringList{QStringLiteral("work")});
}

TEST_F(KeyManagerTest, InstallingWithoutASessionOrWithoutAPublicLineSendsNothing) {
    open();
    SSHKeyPair noPub;
    noPub.id = QStringLiteral("np");
    noPub.name = QStringLiteral("legacy");
    noPub.privateKey = QStringLiteral("x");
    runTask(app->saveKey(noPub));
    runTask(KeyManagerScreen::saveKeyFromContent(screen, *app, newKey().privateKeyPem, QStringLiteral("work")));
    spin();
    ASSERT_EQ(cardNames(), (QStringList{QStringLiteral("work"), QStringLiteral("legacy")}));
    runEntry(QStringLiteral("install_server"), 1);
    EXPECT_TRUE(waitForToast(QStringLiteral("That doesn't look like a public key."))) << toastText().toStdString();
    runEntry(QStringLiteral("install_server"), 0);
    EXPECT_TRUE(waitForToast(QStringLiteral("Connect to a server first, then install the key from here.")));
}

TEST_F(KeyManagerTest, InstallingOnAServerPicksTheSessionAsksAndThenReportsAlreadyThere) {
    test::SshdFixture sshd;
    ASSERT_TRUE(sshd.isRunning()) << sshd.error().toStdString();
    saveServer(sshd);
    for (int i = 0; i < 2; ++i) {
        auto s = runTask(app->openSession(app->connections().at(0)));
        ASSERT_EQ(s->state, SessionState::connected) << s->terminal->bufferText().toStdString();
    }
    const GeneratedSshKeyPair key = newKey(QStringLiteral("deploy key"));
    open();
    runTask(KeyManagerScreen::saveKeyFromContent(screen, *app, key.privateKeyPem, QStringLiteral("deploy")));
    spin();
    const QString label = sshd.user() + QStringLiteral("@127.0.0.1");

    for (const QString &want : {QStringLiteral("Key installed on ") + label, QStringLiteral("The key was already on ") + label}) {
        SCOPED_TRACE(want.toStdString());
        if (kit::Toast *t = kit::Toast::current(host.get())) t->dismiss();
        runEntry(QStringLiteral("install_server"));
        // Two connected sessions: the picker lists both, in tab order.
        ASSERT_TRUE(waitUntil([] { return test::openDialog() != nullptr; }));
        QDialog *picker = test::openDialog();
        const QList<QPushButton *> entries = picker->findChildren<QPushButton *>(QStringLiteral("install-key-session"));
        ASSERT_EQ(entries.size(), 2);
        EXPECT_TRUE(test::hasLabel(picker, QStringLiteral("Choose a connected server")));
        EXPECT_EQ(entries.at(0)->text(), QStringLiteral("test server\n") + label);
        entries.at(0)->click();
        ASSERT_TRUE(waitUntil([] { return qobject_cast<kit::ConfirmDialog *>(test::openDialog()) != nullptr; }));
        auto *confirm = qobject_cast<kit::ConfirmDialog *>(test::openDialog());
        EXPECT_EQ(confirm->windowTitle(), QStringLiteral("Install key?"));
        EXPECT_EQ(confirm->textLabel()->text(),
                  QStringLiteral("Add this public key to authorized_keys on ") + label +
                      QStringLiteral("? You'll be able to sign in without a password."));
        EXPECT_EQ(confirm->primaryButton()->text(), QStringLiteral("Install"));
        confirm->primaryButton()->click();
        EXPECT_TRUE(waitUntil([&] { return toastText() == want; }, std::chrono::seconds(20))) << toastText().toStdString();
    }
    const auto listed = sshd.runAsUser(QStringLiteral("cat ~/.ssh/authorized_keys"));
    EXPECT_EQ(QString::fromUtf8(listed.out).count(key.publicKeyLine.section(QLatin1Char(' '), 0, 1)), 1)
        << listed.out.toStdString();
}

}  // namespace
}  // namespace qo
