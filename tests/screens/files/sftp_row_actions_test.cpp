// How a row's actions open in the file browser beside the terminal: a sheet on the kit's framed
// surface along the bottom of the browser, over a scrim that dims the window; and, with the
// pointer, the same actions as a context menu where the right button went down.

#include "sftp_browser_test_util.h"

#include "widgets/kit/app_palette.h"
#include "widgets/kit/modal.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <QToolButton>

namespace qo {
namespace {

using test::spin;
using test::waitUntil;

class SftpRowActionsTest : public test::SftpBrowserTestBase {
protected:
    void SetUp() override {
        test::SftpBrowserTestBase::SetUp();
        startServer();
        remote(QStringLiteral("cd '%1' && mkdir -p logs && printf 'x\\n' > notes.txt").arg(tree));
        openBrowser();
        // The terminal takes the upper part of the window; the browser lies below it.
        terminal = new QWidget;
        terminal->setObjectName(QStringLiteral("stand-in-terminal"));
        static_cast<QBoxLayout *>(host->layout())->insertWidget(0, terminal, 1);
        // All of it on the screen, so that nothing is moved to fit.
        host->move(0, 0);
        host->resize(780, 580);
        spin();
    }
    QWidget *rowOf(const QString &name) const {
        for (QWidget *w : browser->findChildren<QWidget *>(QStringLiteral("sftp-row"))) {
            if (w->accessibleName() == name) return w;
        }
        return nullptr;
    }
    QWidget *terminal = nullptr;
};

TEST_F(SftpRowActionsTest, TheSheetLiesOnAFramedSurfaceAlongTheBrowserOverAScrim) {
    QToolButton *more = nullptr;
    for (auto *b : browser->findChildren<QToolButton *>(QStringLiteral("sftp-row-more"))) {
        if (b->accessibleName().endsWith(QStringLiteral("logs"))) more = b;
    }
    ASSERT_NE(more, nullptr);
    more->click();
    ASSERT_TRUE(waitUntil([] { return test::openDialog() != nullptr; }));
    auto *sheet = qobject_cast<kit::ModalDialog *>(test::openDialog());
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->objectName(), QStringLiteral("sftp-action-sheet"));
    spin();

    // Anchored to the browser that opened it, not to the whole window.
    const QRect panel(browser->mapToGlobal(QPoint(0, 0)), browser->size());
    EXPECT_TRUE(panel.contains(sheet->frameGeometry())) << "the sheet lies inside the browser";
    EXPECT_EQ(sheet->geometry().bottom(), panel.bottom() - kit::kDialogWindowMargin);

    // The scrim covers the window, terminal included, while the sheet is up.
    QWidget *scrim = host->findChild<QWidget *>(QStringLiteral("kit-scrim"));
    ASSERT_NE(scrim, nullptr);
    EXPECT_TRUE(scrim->isVisible());
    EXPECT_EQ(scrim->parentWidget(), host.get());
    EXPECT_EQ(scrim->geometry(), host->rect());
    const QImage dimmed = host->grab().toImage();
    const QImage plain = terminal->grab().toImage();
    const QPoint inTerminal = terminal->mapTo(host.get(), QPoint(10, 10));
    EXPECT_NE(dimmed.pixel(inTerminal), plain.pixel(10, 10)) << "the terminal is dimmed";
    EXPECT_LE(qGray(dimmed.pixel(inTerminal)), qGray(plain.pixel(10, 10)));

    // Its own surface: the raised surface colour inside a divider outline, not bare entries.
    const kit::UiColors &c = kit::uiColors();
    const QImage surface = sheet->grab().toImage();
    EXPECT_EQ(QColor(surface.pixel(0, surface.height() / 2)).rgb(), c.divider.rgb()) << "outline";
    EXPECT_EQ(QColor(surface.pixel(4, surface.height() - 4)).rgb(), c.surfaceHigh.rgb()) << "surface";

    QTest::keyClick(sheet, Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([] { return test::openDialog() == nullptr; }));
    spin();
    EXPECT_TRUE(host->findChildren<QWidget *>(QStringLiteral("kit-scrim")).isEmpty()) << "the scrim goes with the sheet";
}

TEST_F(SftpRowActionsTest, ARightClickOpensTheRowsActionsAsAMenuAtThePointer) {
    QWidget *row = rowOf(QStringLiteral("notes.txt"));
    ASSERT_NE(row, nullptr);
    const QPoint local(30, 8);
    const QPoint global = row->mapToGlobal(local);

    // The menu runs its own loop: look at it, then choose from it, from inside that loop.
    struct Seen {
        QStringList entries;
        QPoint at;
        bool sheetInstead = false;
    } seen;
    const auto answerWith = [&seen](const QString &choice) {
        auto *poll = new QTimer;
        poll->setInterval(20);
        QObject::connect(poll, &QTimer::timeout, poll, [&seen, choice, poll] {
            if (auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) {
                seen.at = menu->pos();
                seen.entries.clear();
                QAction *pick = nullptr;
                for (QAction *a : menu->actions()) {
                    seen.entries << a->text();
                    if (a->text() == choice) pick = a;
                }
                if (pick) QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(pick).center());
                else menu->close();
                poll->deleteLater();
            } else if (QDialog *d = test::openDialog(); d && d->objectName() == QStringLiteral("sftp-action-sheet")) {
                seen.sheetInstead = true;
                d->reject();
                poll->deleteLater();
            }
        });
        poll->start();
    };

    answerWith(QString());
    QContextMenuEvent dismiss(QContextMenuEvent::Mouse, local, global);
    QCoreApplication::sendEvent(row, &dismiss);
    ASSERT_TRUE(waitUntil([&] { return !seen.entries.isEmpty() || seen.sheetInstead; }));
    EXPECT_FALSE(seen.sheetInstead) << "a right-click opens a menu, not the sheet";
    EXPECT_EQ(seen.entries, (QStringList{QStringLiteral("Download"), QStringLiteral("Edit in app"), QStringLiteral("Rename"),
                                         QStringLiteral("Permissions (chmod)"), QStringLiteral("Info"),
                                         QStringLiteral("Delete")}));
    EXPECT_EQ(seen.at, global);
    spin();
    EXPECT_EQ(test::openDialog(), nullptr) << "dismissing the menu does nothing";

    // A chosen entry runs as it would from the sheet: Rename asks for the new name.
    seen = {};
    answerWith(QStringLiteral("Rename"));
    QContextMenuEvent rename(QContextMenuEvent::Mouse, local, global);
    QCoreApplication::sendEvent(row, &rename);
    ASSERT_TRUE(waitUntil([] {
        QDialog *d = test::openDialog();
        return d && d->findChild<QLineEdit *>(QStringLiteral("sftp-name-field"));
    }));
    test::openDialog()->reject();
    spin();
}

}  // namespace
}  // namespace qo
