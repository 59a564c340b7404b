// The work area of the main window: the detail view that lists open in place of the section, the
// toolbar and the detail frame.
#include "widgets/desktop_panel.h"

#include "l10n/locale_controller.h"
#include "support/qt_print.h"
#include "widgets/desktop_sidebar.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace qo {
namespace {

struct English {
    LocaleController locale;
    English() {
        locale.setSettingsCode(QStringLiteral("en"));
        locale.install();
    }
};

bool settled(const QPointer<QWidget> &gone) {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return gone.isNull();
}

TEST(DesktopPanelTest, ADetailViewTakesThePlaceOfTheSectionUntilClosed) {
    English english;
    QWidget outside;
    DesktopPanelController panel;
    auto *main = new QWidget;
    auto *field = new QLineEdit(main);
    panel.setMainContent(main);
    panel.resize(600, 400);
    panel.show();
    EXPECT_EQ(DesktopPanelController::of(field), &panel);
    EXPECT_EQ(DesktopPanelController::of(&outside), nullptr);
    EXPECT_EQ(DesktopPanelController::of(nullptr), nullptr);
    field->setText(QStringLiteral("typed"));

    QSignalSpy changed(&panel, &DesktopPanelController::detailChanged);
    QPointer<QWidget> first = new QLabel(QStringLiteral("first editor"));
    panel.openDetail(first);
    EXPECT_TRUE(first->isVisible());
    EXPECT_FALSE(main->isVisible());
    EXPECT_EQ(DesktopPanelController::of(first), &panel);

    // The next detail view replaces the first.
    QPointer<QWidget> second = new QLabel(QStringLiteral("second editor"));
    panel.openDetail(second);
    EXPECT_EQ(panel.detail(), second.data());
    EXPECT_TRUE(settled(first));

    panel.closeDetail();
    EXPECT_EQ(panel.detail(), nullptr);
    EXPECT_TRUE(main->isVisible());
    EXPECT_EQ(field->text(), QStringLiteral("typed"));
    EXPECT_TRUE(settled(second));
    EXPECT_EQ(changed.count(), 3);
    panel.closeDetail();
    EXPECT_EQ(changed.count(), 3);
}

TEST(DesktopPanelTest, TheConnectionsToolbarOffersQuickConnectAndNew) {
    English english;
    DesktopToolbar toolbar;
    QList<DesktopSection> went;
    toolbar.setTitle(QStringLiteral("Saved connections"));
    toolbar.setActions(connectionsToolbarActions(*AppLocalizations::of(), [&](DesktopSection s) { went << s; }));
    toolbar.resize(600, 44);
    toolbar.show();
    ASSERT_EQ(toolbar.actionButtons().size(), 2);
    EXPECT_EQ(toolbar.actionButtons().at(0)->toolTip(), QStringLiteral("Quick connect  Ctrl+T"));
    EXPECT_EQ(toolbar.actionButtons().at(1)->toolTip(), QStringLiteral("New"));
    EXPECT_EQ(toolbar.height(), 44);
    for (QToolButton *button : toolbar.actionButtons()) {
        EXPECT_EQ(button->focusPolicy(), Qt::NoFocus);
        QTest::mouseClick(button, Qt::LeftButton);
    }
    EXPECT_EQ(went, (QList<DesktopSection>{DesktopSection::quickConnect, DesktopSection::newConnection}));
    // Another section's actions replace these.
    toolbar.setActions({});
    EXPECT_TRUE(toolbar.actionButtons().isEmpty());
}

TEST(DesktopPanelTest, TheDetailFrameGoesBackByButtonOrEscape) {
    English english;
    int back = 0;
    auto *body = new QLineEdit;
    auto *trailing = new QToolButton;
    trailing->setText(QStringLiteral("Save"));
    const QString title = QStringLiteral("Edit tunnel db-forward-through-bastion-with-a-long-name");
    DesktopPanelDetailScaffold frame(title, body, [&] { ++back; }, trailing);
    frame.resize(320, 300);
    frame.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&frame));
    EXPECT_EQ(frame.title(), title);
    auto *shown = frame.findChild<QLabel *>(QStringLiteral("desktop-detail-title"));
    ASSERT_NE(shown, nullptr);
    // Cut to the room it has, never widening the panel.
    EXPECT_NE(shown->text(), title);
    EXPECT_TRUE(shown->text().endsWith(QChar(0x2026)));
    EXPECT_EQ(shown->toolTip(), title);
    EXPECT_TRUE(trailing->isVisible());
    EXPECT_EQ(frame.backButton()->toolTip(), QStringLiteral("Go Back"));
    QTest::mouseClick(frame.backButton(), Qt::LeftButton);
    body->setFocus();
    QTest::keyClick(body, Qt::Key_Escape);
    EXPECT_EQ(back, 2);
}

}  // namespace
}  // namespace qo
