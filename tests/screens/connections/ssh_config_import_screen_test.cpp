// The ssh_config import chooser: a fixture file with a Host line of several names, Host * defaults,
// first values winning, Port=2222 and a Match block, listed and imported 3 of 5; an unreadable file
// with Retry; a file without hosts back to the empty state; a file over the size limit says so.

#include "screens/connections/ssh_config_import_screen.h"

#include "screens/screen_test_util.h"

#include "widgets/kit/page_stack.h"

#include <QCheckBox>
#include <QFile>
#include <QPushButton>
#include <QTest>

namespace qo {
namespace {

using test::byName;
using test::runTask;
using test::spin;
using test::waitUntil;

const char *const kConfig =
    "# work machines\r\n"
    "Host web db\r\n"
    "    User admin\r\n"
    "    User ignored\r\n"
    "Host *\n"
    "    User root\n"
    "    Port 2200\n"
    "Host *.lab\n"
    "    User labuser\n"
    "Host bastion\n"
    "    HostName bastion.example.com\n"
    "    Port=2222\n"
    "    IdentityFile ~/.ssh/id_bastion\n"
    "Host Zeta\n"
    "    HostName 10.0.0.9\n"
    "    Port web\n"
    "Match host Zeta\n"
    "    ProxyJump bastion\n"
    "Host alpha\n"
    "  hostname alpha.internal\n";

class SshConfigImportTest : public test::ScreenTest {
protected:
    void TearDown() override {
        SshConfigImportScreen::setFilePicker({});
        test::ScreenTest::TearDown();
    }
    QString writeFile(const QByteArray &bytes) {
        const QString path = home.path() + QStringLiteral("/config-%1").arg(++files);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }
    void pick(const QString &path) {
        SshConfigImportScreen::setFilePicker([path](QWidget *) { return path; });
        runTask(screen->pickFile());
        spin();
    }
    QStringList addresses() const {
        QStringList out;
        for (QLabel *l : screen->findChildren<QLabel *>(QStringLiteral("ssh-config-address"))) out << l->text();
        return out;
    }

    SshConfigImportScreen *screen = nullptr;
    int files = 0;
};

TEST_F(SshConfigImportTest, TheFixturesFiveHostsAreListedAndThreeTickedOnesImported) {
    screen = new SshConfigImportScreen(*app, true);
    show(screen);
    EXPECT_TRUE(test::hasLabel(screen, QStringLiteral("Select your ~/.ssh/config file to import")));
    EXPECT_FALSE(screen->importButton()->isVisible());
    pick(writeFile(kConfig));
    // Sorted by code units (upper case first); wildcard patterns are no hosts of their own. Zeta's own
    // Port, a word, wins over the default and reads as none.
    QStringList aliases;
    for (const ImportableHost &h : screen->hosts()) aliases << h.alias;
    EXPECT_EQ(aliases, (QStringList{QStringLiteral("Zeta"), QStringLiteral("alpha"), QStringLiteral("bastion"),
                                    QStringLiteral("db"), QStringLiteral("web")}));
    EXPECT_EQ(addresses(), (QStringList{QStringLiteral("root@10.0.0.9:22"), QStringLiteral("root@alpha.internal:2200"),
                                        QStringLiteral("root@bastion.example.com:2222"), QStringLiteral("admin@db:2200"),
                                        QStringLiteral("admin@web:2200")}));
    EXPECT_TRUE(test::hasLabel(screen, QStringLiteral("IdentityFile: ~/.ssh/id_bastion")));
    EXPECT_TRUE(test::hasLabel(screen, QStringLiteral("ProxyJump: bastion")));
    EXPECT_EQ(screen->importButton()->text(), QStringLiteral("Import (5)"));

    byName<QCheckBox>(screen, QStringLiteral("alpha"))->setChecked(false);
    byName<QCheckBox>(screen, QStringLiteral("db"))->setChecked(false);
    EXPECT_EQ(screen->importButton()->text(), QStringLiteral("Import (3)"));
    QTest::mouseClick(screen->importButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return toastText() == QStringLiteral("Imported 3 connections"); }));
    const QList<SSHConnection> saved = storage->getConnections();
    ASSERT_EQ(saved.size(), 3);
    QStringList names;
    for (const SSHConnection &c : saved) names << c.name;
    names.sort();
    EXPECT_EQ(names, (QStringList{QStringLiteral("Zeta"), QStringLiteral("bastion"), QStringLiteral("web")}));
    for (const SSHConnection &c : saved) {
        if (c.name != QStringLiteral("bastion")) continue;
        EXPECT_EQ(c.host, QStringLiteral("bastion.example.com"));
        EXPECT_EQ(c.port, 2222);
        EXPECT_EQ(c.username, QStringLiteral("root"));
        EXPECT_FALSE(c.useKey);
        EXPECT_EQ(c.keepAliveInterval, 30);
        EXPECT_EQ(c.proxyJumpId, std::nullopt);
    }
    // Embedded, the list stays; unticking everything disables the button.
    EXPECT_EQ(screen->hosts().size(), 5);
    for (const char *a : {"Zeta", "bastion", "web"}) byName<QCheckBox>(screen, QString::fromLatin1(a))->setChecked(false);
    EXPECT_FALSE(screen->importButton()->isEnabled());
    EXPECT_EQ(screen->importButton()->text(), QStringLiteral("Import (0)"));
}

TEST_F(SshConfigImportTest, AnUnreadableFileOffersRetryAndAFileWithoutHostsShowsTheEmptyState) {
    screen = new SshConfigImportScreen(*app, true);
    show(screen);
    pick(writeFile("Host ok\n  User a\n\xff\xfe broken\n"));
    auto *error = screen->findChild<QLabel *>(QStringLiteral("ssh-config-error"));
    ASSERT_NE(error, nullptr);
    EXPECT_FALSE(error->text().isEmpty());
    EXPECT_TRUE(screen->hosts().isEmpty());
    QPushButton *retry = test::byText<QPushButton>(screen, QStringLiteral("Retry"));
    ASSERT_NE(retry, nullptr);
    const QString empty = writeFile("# nothing but\nUser root\nHost *\n  Port 22\n");
    SshConfigImportScreen::setFilePicker([empty](QWidget *) { return empty; });
    retry->click();
    ASSERT_TRUE(waitUntil([&] { return screen->findChild<QWidget *>(QStringLiteral("ssh-config-empty")) != nullptr; }));
    spin();
    EXPECT_TRUE(test::hasLabel(screen, QStringLiteral("Select your ~/.ssh/config file to import")));
    // No file chosen: back to what was shown, without a message.
    SshConfigImportScreen::setFilePicker([](QWidget *) { return QString(); });
    runTask(screen->pickFile());
    EXPECT_EQ(toastText(), QString());
    EXPECT_NE(screen->findChild<QWidget *>(QStringLiteral("ssh-config-empty")), nullptr);
}

TEST_F(SshConfigImportTest, AFileOverTheSizeLimitShowsWhyNothingIsListed) {
    screen = new SshConfigImportScreen(*app, true);
    show(screen);
    QByteArray text = "Host big\n";
    text += QByteArray(4 * 1024 * 1024, '#');
    pick(writeFile(text));
    auto *error = screen->findChild<QLabel *>(QStringLiteral("ssh-config-error"));
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->text(),
              QStringLiteral("The file is larger than 4 MiB, far more than an ssh_config holds; nothing was imported"));
    EXPECT_TRUE(screen->hosts().isEmpty());
    EXPECT_NE(test::byText<QPushButton>(screen, QStringLiteral("Retry")), nullptr);
}

TEST_F(SshConfigImportTest, AsAPageAnImportClosesIt) {
    kit::PageStack stack;
    stack.push(new QWidget);
    screen = new SshConfigImportScreen(*app, false);
    stack.push(screen);
    stack.show();
    spin();
    EXPECT_TRUE(test::hasLabel(screen, QStringLiteral("Import ~/.ssh/config")));
    pick(writeFile("Host one\n  HostName one.example.com\n"));
    QTest::mouseClick(screen->importButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return stack.depth() == 1; }));
    EXPECT_EQ(storage->getConnections().size(), 1);
    EXPECT_EQ(storage->getConnections().at(0).username, QString());
}

}  // namespace
}  // namespace qo
