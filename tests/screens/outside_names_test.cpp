// Names that come from outside the program — keys, themes, ssh_config aliases, known hosts, remote
// file names — are shown as the characters they are, wherever they reach a label: a name that looks
// like markup is never rendered as markup.

#include "screen_test_util.h"

#include "models/records/shell_theme.h"
#include "screens/keys/key_manager_screen.h"
#include "screens/keys/known_hosts_screen.h"
#include "screens/settings/settings_screen.h"
#include "screens/files/sftp_browser_dialogs.h"
#include "screens/connections/ssh_config_import_screen.h"
#include "widgets/kit/page_stack.h"

#include <QFile>
#include <QLabel>

#include <functional>

namespace qo {
namespace {

using test::runTask;
using test::spin;

const QString kName = QStringLiteral("<b>x</b>");

// Every label that holds the name shows it as plain text; and at least one label holds it.
::testing::AssertionResult showsNameAsPlainText(const QWidget *root) {
    int found = 0;
    for (const QLabel *label : root->findChildren<QLabel *>()) {
        if (!label->text().contains(kName)) continue;
        ++found;
        const bool rich = label->textFormat() == Qt::RichText ||
                          (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()));
        if (rich) {
            return ::testing::AssertionFailure() << "label '" << label->objectName().toStdString()
                                                 << "' renders '" << label->text().toStdString() << "' as markup";
        }
    }
    if (found == 0) return ::testing::AssertionFailure() << "no label shows the name";
    return ::testing::AssertionSuccess();
}

class OutsideNamesTest : public test::ScreenTest {
protected:
    void TearDown() override {
        SshConfigImportScreen::setFilePicker({});
        stack.reset();
        test::ScreenTest::TearDown();
    }
    std::unique_ptr<kit::PageStack> stack;
};

TEST_F(OutsideNamesTest, ANameThatLooksLikeMarkupIsShownAsItsCharactersOnEveryScreen) {
    struct Case {
        const char *where;
        std::function<QWidget *()> open;
    };
    const Case cases[] = {
        {"key manager",
         [&]() -> QWidget * {
             SSHKeyPair key;
             key.id = QStringLiteral("k1");
             key.name = kName;
             key.type = QStringLiteral("ed25519");
             key.publicKey = QStringLiteral("ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIOqgA6c1vyl3Lh4Q3y3y6bx5wh3p5y0k9r9wm2S3l2s5 ") + kName;
             runTask(app->saveKey(key));
             return show(new KeyManagerScreen(*app, true));
         }},
        {"theme list in the settings",
         [&]() -> QWidget * {
             ShellTheme theme = *builtInTheme(QStringLiteral("clean_dark"));
             theme.name = kName;
             runTask(app->importCustomTheme(QStringLiteral("custom-markup"), theme));
             return show(new SettingsScreen(*app, {}));
         }},
        {"ssh_config import",
         [&]() -> QWidget * {
             const QString path = home.path() + QStringLiteral("/ssh_config");
             QFile f(path);
             EXPECT_TRUE(f.open(QIODevice::WriteOnly));
             f.write("Host <b>x</b>\n  HostName <b>x</b>\n  User root\n");
             f.close();
             SshConfigImportScreen::setFilePicker([path](QWidget *) { return path; });
             auto *screen = new SshConfigImportScreen(*app, true);
             show(screen);
             runTask(screen->pickFile());
             spin();
             return screen;
         }},
        {"host names a server was met by",
         [&]() -> QWidget * {
             KnownHost h;
             h.host = kName;
             h.port = 22;
             h.hostKeyType = kName;
             h.fingerprint = QStringLiteral("MD5:0f:1e:2d:3c:4b:5a:69:78:87:96:a5:b4:c3:d2:e1:f0");
             h.firstSeen = DateTime::fromMillisecondsSinceEpoch(1'714'571'100'000, true);
             runTask(storage->saveKnownHost(h));
             app->reloadFromStorage();
             return show(new KnownHostsScreen(*app, true));
         }},
        {"remote file name in a transfer",
         [&]() -> QWidget * {
             auto *page = show(new QWidget);
             auto *dialog = new SftpProgressDialog(page, QStringLiteral("Downloading"), kName, 1024);
             dialog->open();
             spin();
             return dialog;
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.where);
        QWidget *root = c.open();
        ASSERT_NE(root, nullptr);
        EXPECT_TRUE(showsNameAsPlainText(root));
        stack.reset();
        host.reset();
        spin();
    }
}

}  // namespace
}  // namespace qo
