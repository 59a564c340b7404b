// The known-hosts list (sorted cards, seen times in local time, copy, delete and clear-all with
// their confirmations, and the next connection asking again against a real sshd) and the key
// generator (a new pair shown, revealed on request, replaced by the next one, copied by name).

#include "screens/keys/known_hosts_screen.h"
#include "screens/keys/ssh_keygen_screen.h"

#include "screens/screen_test_util.h"

#include "support/sshd_fixture.h"
#include "widgets/kit/confirm_dialog.h"

#include <QAction>
#include <QClipboard>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

namespace qo {
namespace {

using test::byName;
using test::runTask;
using test::spin;
using test::waitUntil;

KnownHost knownHost(const QString &host, qint64 port, std::optional<DateTime> lastSeen = std::nullopt) {
    KnownHost h;
    h.host = host;
    h.port = port;
    h.hostKeyType = QStringLiteral("ssh-ed25519");
    h.fingerprint = QStringLiteral("MD5:0f:1e:2d:3c:4b:5a:69:78:87:96:a5:b4:c3:d2:e1:f0");
    h.firstSeen = DateTime::fromMillisecondsSinceEpoch(1'714'571'100'000, true);  // 2024-05-01 13:45 UTC
    h.lastSeen = lastSeen;
    return h;
}

class KnownHostsTest : public test::ScreenTest {
protected:
    KnownHostsScreen *open(bool embedded = true) {
        screen = new KnownHostsScreen(*app, embedded);
        show(screen);
        return screen;
    }
    void seed(const QList<KnownHost> &hosts) {
        for (const KnownHost &h : hosts) runTask(storage->saveKnownHost(h));
        app->reloadFromStorage();
        spin();
    }
    QStringList titles() const {
        QStringList out;
        for (QLabel *l : screen->findChildren<QLabel *>(QStringLiteral("known-host-title"))) out << l->text();
        return out;
    }
    void runEntry(const QString &entry, int card) const {
        const QList<QAction *> actions = screen->findChildren<QAction *>(entry);
        ASSERT_GT(actions.size(), card);
        actions.at(card)->trigger();
        spin();
    }
    static kit::ConfirmDialog *confirmShown() {
        waitUntil([] { return qobject_cast<kit::ConfirmDialog *>(test::openDialog()) != nullptr; });
        return qobject_cast<kit::ConfirmDialog *>(test::openDialog());
    }

    KnownHostsScreen *screen = nullptr;
};

TEST_F(KnownHostsTest, TheListIsSortedByHostAndShowsTheSeenTimesInLocalTime) {
    qputenv("TZ", "Europe/Berlin");
    tzset();
    open();
    EXPECT_TRUE(test::hasLabel(screen, QStringLiteral("No trusted hosts yet")));
    EXPECT_TRUE(test::hasLabel(screen, QStringLiteral(
                                           "The first connection to a server will ask you to confirm its fingerprint.")));
    seed({knownHost(QStringLiteral("web.example.com"), 22,
                    DateTime::fromMillisecondsSinceEpoch(1'714'660'200'000, true)),  // 2024-05-02 14:30 UTC
          knownHost(QStringLiteral("db.example.com"), 2222), knownHost(QStringLiteral("db.example.com"), 22),
          knownHost(QStringLiteral("Zeta"), 22)});
    EXPECT_EQ(titles(), (QStringList{QStringLiteral("Zeta:22"), QStringLiteral("db.example.com:22"),
                                     QStringLiteral("db.example.com:2222"), QStringLiteral("web.example.com:22")}));
    const QList<QLabel *> seen = screen->findChildren<QLabel *>(QStringLiteral("known-host-seen"));
    ASSERT_EQ(seen.size(), 4);
    EXPECT_EQ(seen.at(1)->text(), QStringLiteral("First seen: 2024-05-01 15:45"));
    EXPECT_EQ(seen.at(3)->text(), QStringLiteral("First seen: 2024-05-01 15:45  ·  Last seen: 2024-05-02 16:30"));
    EXPECT_EQ(KnownHostsScreen::fmt(DateTime::fromMillisecondsSinceEpoch(0, true)), QStringLiteral("1970-01-01 01:00"));

    runEntry(QStringLiteral("copy"), 0);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), knownHost(QString(), 0).fingerprint);
    EXPECT_EQ(toastText(), QStringLiteral("Fingerprint copied"));
}

TEST_F(KnownHostsTest, DeletingAsksAndRemovesOnlyThatPort) {
    seed({knownHost(QStringLiteral("db.example.com"), 22), knownHost(QStringLiteral("db.example.com"), 2222)});
    open();
    ASSERT_EQ(titles().size(), 2);
    for (const char *answer : {"cancel", "dismiss", "delete"}) {
        SCOPED_TRACE(answer);
        runEntry(QStringLiteral("delete"), 0);
        kit::ConfirmDialog *dialog = confirmShown();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Delete"));
        EXPECT_EQ(dialog->textLabel()->text(),
                  QStringLiteral("Remove db.example.com:22?\n\nThe next connection will ask to confirm the fingerprint "
                                 "again."));
        if (QByteArray(answer) == "cancel") dialog->cancelButton()->click();
        else if (QByteArray(answer) == "dismiss") dialog->reject();
        else dialog->primaryButton()->click();
        spin(20);
    }
    ASSERT_TRUE(waitUntil([&] { return storage->getKnownHosts().size() == 1; }));
    EXPECT_EQ(storage->getKnownHosts().at(0).port, 2222);
    spin();
    EXPECT_EQ(titles(), QStringList{QStringLiteral("db.example.com:2222")});
}

TEST_F(KnownHostsTest, ClearAllEmptiesTheListAndHidesItself) {
    seed({knownHost(QStringLiteral("a"), 22), knownHost(QStringLiteral("b"), 22)});
    open(false);
    auto *clear = byName<QToolButton>(screen, QStringLiteral("Clear all"));
    ASSERT_NE(clear, nullptr);
    EXPECT_TRUE(clear->isVisible());
    clear->click();
    kit::ConfirmDialog *dialog = confirmShown();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->textLabel()->text(), QStringLiteral("Remove every stored fingerprint? The next connection to each "
                                                          "host will prompt for confirmation."));
    EXPECT_EQ(dialog->primaryButton()->text(), QStringLiteral("Clear all"));
    dialog->primaryButton()->click();
    ASSERT_TRUE(waitUntil([&] { return storage->getKnownHosts().isEmpty(); }));
    spin();
    EXPECT_TRUE(titles().isEmpty());
    EXPECT_TRUE(test::hasLabel(screen, QStringLiteral("No trusted hosts yet")));
    EXPECT_FALSE(clear->isVisible());
}

TEST_F(KnownHostsTest, AfterAHostIsDeletedTheNextConnectionAsksAgain) {
    test::SshdFixture sshd;
    ASSERT_TRUE(sshd.isRunning()) << sshd.error().toStdString();
    saveServer(sshd);
    auto first = runTask(app->openSession(app->connections().at(0)));
    ASSERT_EQ(first->state, SessionState::connected);
    EXPECT_EQ(hostKeyPrompts, 1);
    open();
    ASSERT_EQ(titles(), QStringList{QStringLiteral("127.0.0.1:") + QString::number(sshd.port())});
    EXPECT_TRUE(test::hasLabel(screen, sshd.hostKeyMd5()));
    // Known now: a second connection does not ask.
    auto second = runTask(app->openSession(app->connections().at(0)));
    ASSERT_EQ(second->state, SessionState::connected);
    EXPECT_EQ(hostKeyPrompts, 1);

    runEntry(QStringLiteral("delete"), 0);
    kit::ConfirmDialog *dialog = confirmShown();
    ASSERT_NE(dialog, nullptr);
    dialog->primaryButton()->click();
    ASSERT_TRUE(waitUntil([&] { return storage->getKnownHosts().isEmpty(); }));
    auto third = runTask(app->openSession(app->connections().at(0)));
    ASSERT_EQ(third->state, SessionState::connected);
    EXPECT_EQ(hostKeyPrompts, 2);
}

class SshKeygenTest : public test::ScreenTest {
protected:
    SshKeygenScreen *open() {
        screen = new SshKeygenScreen(*app);
        show(screen);
        return screen;
    }
    QString cardText(const char *name) const {
        auto *card = screen->findChild<QWidget *>(QString::fromLatin1(name));
        if (!card) return {};
        if (auto *edit = card->findChild<QPlainTextEdit *>()) return edit->toPlainText();
        return card->findChild<QLabel *>(QStringLiteral("copy-card-text"))->text();
    }
    SshKeygenScreen *screen = nullptr;
};

TEST_F(SshKeygenTest, AGeneratedPairIsShownRevealedOnRequestAndReplacedByTheNext) {
    open();
    EXPECT_EQ(screen->generateButton()->text(), QStringLiteral("Generate"));
    EXPECT_TRUE(test::hasLabel(screen, QStringLiteral("SSH key generator")));
    byName<QLineEdit>(screen, QStringLiteral("Comment (optional)"))->setText(QStringLiteral("  "));
    runTask(screen->generate());
    spin();
    ASSERT_TRUE(screen->result().has_value());
    // A comment of blanks is no comment: the line is the type and the key only.
    EXPECT_EQ(cardText("keygen-public").split(QLatin1Char(' ')).size(), 2);
    EXPECT_EQ(cardText("keygen-public"), screen->result()->publicKeyLine);
    EXPECT_EQ(cardText("keygen-fingerprint"), screen->result()->fingerprint);
    EXPECT_TRUE(cardText("keygen-fingerprint").startsWith(QStringLiteral("SHA256:")));
    EXPECT_EQ(cardText("keygen-private"), QString());
    EXPECT_TRUE(test::hasLabel(screen, QStringLiteral("Treat this as a password — anyone with it can log in as you.")));

    QTest::mouseClick(test::byText<QPushButton>(screen, QStringLiteral("Show private key")), Qt::LeftButton);
    spin();
    EXPECT_TRUE(screen->isRevealed());
    EXPECT_TRUE(cardText("keygen-private").startsWith(QStringLiteral("-----BEGIN OPENSSH PRIVATE KEY-----")));

    const QString firstPublic = screen->result()->publicKeyLine;
    byName<QLineEdit>(screen, QStringLiteral("Comment (optional)"))->setText(QStringLiteral(" me@laptop "));
    QTest::mouseClick(screen->generateButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return screen->result() && !screen->isGenerating(); }));
    spin();
    EXPECT_FALSE(screen->isRevealed());
    EXPECT_NE(screen->result()->publicKeyLine, firstPublic);
    EXPECT_TRUE(cardText("keygen-public").endsWith(QStringLiteral(" me@laptop")));
    EXPECT_EQ(cardText("keygen-private"), QString());
    EXPECT_TRUE(screen->generateButton()->isEnabled());
}

TEST_F(SshKeygenTest, EachCopyButtonCopiesItsTextAndNamesIt) {
    open();
    runTask(screen->generate());
    spin();
    QTest::mouseClick(test::byText<QPushButton>(screen, QStringLiteral("Show private key")), Qt::LeftButton);
    spin();
    const struct {
        const char *button, *want;
        QString text;
    } cases[] = {{"Copy fingerprint", "Copied fingerprint", screen->result()->fingerprint},
                 {"Copy public key", "Copied public key", screen->result()->publicKeyLine},
                 {"Copy private key", "Copied private key", screen->result()->privateKeyPem}};
    for (const auto &k : cases) {
        SCOPED_TRACE(k.button);
        auto *button = byName<QToolButton>(screen, QString::fromLatin1(k.button));
        ASSERT_NE(button, nullptr);
        button->click();
        EXPECT_EQ(QGuiApplication::clipboard()->text(), k.text);
        EXPECT_EQ(toastText(), QString::fromLatin1(k.want));
    }
    // The install button starts the install flow: with no session it says so.
    QTest::mouseClick(test::byText<QPushButton>(screen, QStringLiteral("Install on a server")), Qt::LeftButton);
    EXPECT_TRUE(waitUntil([&] {
        return toastText() == QStringLiteral("Connect to a server first, then install the key from here.");
    }));
}

}  // namespace
}  // namespace qo
