// The file browser and its dialogs with realistic data, rendered on Xvfb for people to look at: the
// side-panel browser listing a deployment folder, the page layout with files dragged over it, a
// transfer in progress, the permissions dialog and the tracked uploads.

#include "screens/files/sftp_browser_dialogs.h"
#include "screens/files/tracked_uploads_screen.h"

#include "screens/screenshot_fixture.h"
#include "sftp_browser_test_util.h"

#include "models/records/shell_theme.h"
#include "support/screenshot.h"
#include "widgets/kit/app_palette.h"
#include "widgets/kit/modal.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QDragEnterEvent>
#include <QFile>
#include <QMimeData>
#include <QUrl>

#include <gtest/gtest.h>

namespace qo {
namespace {

using test::runTask;
using test::spin;

class SftpScreensScreenshotTest : public test::ScreenshotFixture<test::SftpBrowserTestBase> {
protected:
    void seedTree() {
        remote(QStringLiteral("cd '%1' && mkdir -p config logs releases/2026-12-01 && "
                              "head -c 2480 /dev/zero > README.md && head -c 18230 /dev/zero > deploy.sh && "
                              "head -c 1536 /dev/zero > docker-compose.yml && printf 'A=1\\n' > .env && "
                              "head -c 5400000 /dev/zero > app-2026-12-18.tar.gz && "
                              "head -c 734003 /dev/zero > 'a rather long file name that does not fit the panel.log'")
                   .arg(tree));
    }
    // Checks that the widget shows `mustShow` and saves its picture.
    void shoot(QWidget *widget, const QString &name, const QStringList &mustShow) {
        spin(20);
        EXPECT_TRUE(test::showsTexts(widget, mustShow)) << name.toStdString();
        EXPECT_FALSE(test::saveScreenshot(widget, name).isEmpty());
    }
};

TEST_F(SftpScreensScreenshotTest, BrowserWithAListing) {
    QO_RUN_UNDER_XVFB();
    startServer();
    seedTree();
    runTask(app->trackSftpUpload(QStringLiteral("srv"), QStringLiteral("/tmp/deploy.sh"), 0, 18230,
                                 tree + QStringLiteral("/deploy.sh")));
    openBrowser();
    host->resize(440, 720);
    shoot(host.get(), QStringLiteral("sftp_browser_listing"),
          {QStringLiteral("config"), QStringLiteral("logs"), QStringLiteral("releases"), QStringLiteral("README.md"),
           QStringLiteral("deploy.sh"), QStringLiteral("app-2026-12-18.tar.gz"),
           QStringLiteral("a rather long file name that does not fit the panel.log")});
}

TEST_F(SftpScreensScreenshotTest, PageLayoutWithFilesDraggedOverIt) {
    QO_RUN_UNDER_XVFB();
    startServer();
    seedTree();
    SftpBrowserOptions options;
    browser = new SftpBrowserScreen(*app, session->id, options);
    show(browser);
    ASSERT_TRUE(test::waitUntil([&] { return !browser->isLoading(); }));
    runTask(browser->list(tree));
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/x.txt"))});
    QWidget *area = browser->findChild<QWidget *>(QStringLiteral("sftp-drop-area"));
    QDragEnterEvent enter(area->rect().center(), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(area, &enter);
    host->resize(760, 720);
    QWidget *overlay = browser->findChild<QWidget *>(QStringLiteral("sftp-drop-overlay"));
    ASSERT_NE(overlay, nullptr);
    EXPECT_TRUE(overlay->isVisible()) << "the files dragged over the page are offered a drop";
    shoot(host.get(), QStringLiteral("sftp_browser_page_drop"), {QStringLiteral("deploy.sh")});
}

TEST_F(SftpScreensScreenshotTest, TransferInProgress) {
    QO_RUN_UNDER_XVFB();
    auto *page = new QWidget;
    show(page);
    auto *dialog = new SftpProgressDialog(host.get(), QStringLiteral("Uploading"), QStringLiteral("app-2026-12-18.tar.gz"),
                                          96 * 1024 * 1024);
    dialog->open();
    dialog->setSample({37 * 1024 * 1024, 96 * 1024 * 1024, std::chrono::microseconds(2'300'000)});
    shoot(dialog, QStringLiteral("sftp_transfer_progress"), {QStringLiteral("Uploading"), QStringLiteral("app-2026-12-18.tar.gz")});
    dialog->finish();
}

TEST_F(SftpScreensScreenshotTest, PermissionsDialog) {
    QO_RUN_UNDER_XVFB();
    auto *page = new QWidget;
    show(page);
    auto *dialog = new SftpChmodDialog(ChmodPermissions::fromMode(0104755), host.get());
    dialog->open();
    dialog->box(SftpChmodDialog::group, SftpChmodDialog::write)->click();
    EXPECT_TRUE(dialog->box(SftpChmodDialog::group, SftpChmodDialog::write)->isChecked());
    EXPECT_TRUE(dialog->box(SftpChmodDialog::owner, SftpChmodDialog::execute)->isChecked());
    EXPECT_FALSE(dialog->box(SftpChmodDialog::other, SftpChmodDialog::write)->isChecked());
    shoot(dialog, QStringLiteral("sftp_permissions_dialog"), {QStringLiteral("775")});
    dialog->reject();
}

TEST_F(SftpScreensScreenshotTest, TrackedUploads) {
    QO_RUN_UNDER_XVFB();
    SSHConnection c;
    c.id = QStringLiteral("web");
    c.name = QStringLiteral("web01");
    c.host = QStringLiteral("web01.prod.internal");
    c.username = QStringLiteral("deploy");
    runTask(app->saveConnection(c));
    const QString ok = local.path() + QStringLiteral("/nginx.conf");
    const QString failing = local.path() + QStringLiteral("/app.env");
    for (const QString &p : {ok, failing}) {
        QFile f(p);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(4200, 'x'));
    }
    runTask(app->trackSftpUpload(QStringLiteral("web"), ok, 0, 4200, QStringLiteral("/etc/nginx/nginx.conf")));
    runTask(app->trackSftpUpload(QStringLiteral("web"), local.path() + QStringLiteral("/gone/report.pdf"), 0, 2'400'000,
                                 QStringLiteral("/srv/reports/2026/q4/report-final-with-a-long-name.pdf")));
    runTask(app->trackSftpUpload(QStringLiteral("old"), failing, 0, 4200, QStringLiteral("/opt/app/.env")));
    SftpUploadEntry e = app->sftpUploads().at(0);
    e.lastError = QStringLiteral("Permission denied");
    runTask(storage->saveSftpUpload(e));
    app->reloadFromStorage();
    clock.advance(std::chrono::minutes(42));
    auto *screen = new SftpTrackedUploadsScreen(*app, &clock);
    show(screen);
    host->resize(620, 560);
    shoot(host.get(), QStringLiteral("sftp_tracked_uploads"),
          {QStringLiteral("Tracked SFTP uploads"), QStringLiteral("/etc/nginx/nginx.conf"),
           QStringLiteral("report-final-with-a-long-name.pdf"), QStringLiteral("/opt/app/.env"),
           QStringLiteral("Local file unavailable — re-pick to resume"), QStringLiteral("4.1 kB · last synced 42 min ago")});
}

TEST_F(SftpScreensScreenshotTest, RowActionsSheetOverTheTerminal) {
    QO_RUN_UNDER_XVFB();
    startServer();
    seedTree();
    openBrowser();
    // The browser in the side panel's place to the right of the terminal, as the terminal screen
    // holds it.
    auto *terminal = new QLabel(QStringLiteral("deploy@web01:~$ ls releases\n2026-12-01\ndeploy@web01:~$ "));
    terminal->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    terminal->setMargin(8);
    terminal->setFont(QFont(QStringLiteral("DejaVu Sans Mono")));
    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto *column = static_cast<QBoxLayout *>(host->layout());
    column->removeWidget(browser);
    row->addWidget(terminal, 1);
    row->addWidget(browser);
    browser->setFixedWidth(440);
    column->addLayout(row);
    host->move(0, 0);
    host->resize(1100, 720);
    spin(20);
    QToolButton *more = nullptr;
    for (auto *b : browser->findChildren<QToolButton *>(QStringLiteral("sftp-row-more"))) {
        if (b->accessibleName().endsWith(QStringLiteral("releases"))) more = b;
    }
    ASSERT_NE(more, nullptr);
    more->click();
    ASSERT_TRUE(test::waitUntil([] { return test::openDialog() != nullptr; }));
    auto *sheet = qobject_cast<kit::ModalDialog *>(test::openDialog());
    ASSERT_NE(sheet, nullptr);
    spin(20);
    EXPECT_TRUE(test::showsTexts(sheet, {QStringLiteral("Download as archive"), QStringLiteral("Rename"),
                                         QStringLiteral("Permissions (chmod)"), QStringLiteral("Info"),
                                         QStringLiteral("Delete")}));
    EXPECT_TRUE(test::buttonEnabled(sheet, QStringLiteral("Delete")));
    QWidget *scrim = host->findChild<QWidget *>(QStringLiteral("kit-scrim"));
    ASSERT_NE(scrim, nullptr);
    EXPECT_TRUE(scrim->isVisible());
    EXPECT_FALSE(test::saveScreenshotWithDialogs(host.get(), QStringLiteral("sftp_row_actions_sheet")).isEmpty());
    sheet->reject();
    spin();
}

}  // namespace
}  // namespace qo
