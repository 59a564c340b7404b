// The shared row and layout helpers: hover rows with their context menu, keyboard tiles, the
// capped widths and the sheet padding.
#include "widgets/focus_list_tile.h"
#include "widgets/hoverable_row.h"
#include "widgets/tool_content_wrap.h"

#include "support/run_task.h"

#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace qo {
namespace {

TEST(HoverableRowTest, TintsWhileHoveredAndPassesTheRightClickPosition) {
    std::optional<QPoint> at;
    auto *card = new QLabel(QStringLiteral("key card"));
    HoverableRow row(card, [&](QPoint global) { at = global; });
    row.resize(300, 60);
    row.show();
    EXPECT_FALSE(row.isHovered());
    QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), QPointF(10, 10));
    QApplication::sendEvent(&row, &enter);
    EXPECT_TRUE(row.isHovered());
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&row, &leave);
    EXPECT_FALSE(row.isHovered());

    // Over the content too: the label passes its right-click on.
    QTest::mouseClick(card, Qt::RightButton, {}, QPoint(20, 15));
    ASSERT_TRUE(at.has_value());
    EXPECT_EQ(*at, card->mapToGlobal(QPoint(20, 15)));
    EXPECT_EQ(row.cursor().shape(), Qt::PointingHandCursor);
}

TEST(HoverableRowTest, WithoutACallbackTheRightClickIsNotCaught) {
    auto *card = new QLabel(QStringLiteral("card"));
    HoverableRow row(card);
    row.show();
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), row.mapToGlobal(QPointF(5, 5)), Qt::RightButton,
                      Qt::RightButton, Qt::NoModifier);
    press.setAccepted(false);
    QApplication::sendEvent(&row, &press);
    EXPECT_FALSE(press.isAccepted());
}

TEST(HoverableRowTest, TheRowMenuGivesTheChosenValueOrNothing) {
    QWidget host;
    host.show();
    for (int pick : {1, -1}) {
        QTimer::singleShot(50, &host, [&host, pick] {
            auto *menu = host.findChild<QMenu *>(QStringLiteral("row-context-menu"));
            ASSERT_NE(menu, nullptr);
            EXPECT_EQ(menu->pos(), host.mapToGlobal(QPoint(30, 40)));
            if (pick < 0) {
                menu->close();
            } else {
                menu->setActiveAction(menu->actions().at(pick));
                QTest::keyClick(menu, Qt::Key_Return);
            }
        });
        const auto chosen = showRowContextMenu<int>(&host, host.mapToGlobal(QPoint(30, 40)),
                                                    {{QStringLiteral("Copy"), 10, QStringLiteral("content_copy")},
                                                     {QStringLiteral("Delete"), 20, QStringLiteral("delete")}});
        EXPECT_EQ(chosen, pick < 0 ? std::nullopt : std::optional<int>(20));
    }
}

TEST(FocusListTileTest, KeysActivateAndCtrlEnterOnlyWithASecondaryCallback) {
    int activated = 0, secondary = 0;
    QWidget holder;
    auto *withSecondary = new FocusListTile(new QLabel(QStringLiteral("a")), [&] { ++activated; }, true,
                                            [&] { ++secondary; }, &holder);
    auto *plain = new FocusListTile(new QLabel(QStringLiteral("b")), [&] { ++activated; }, false, {}, &holder);
    holder.setLayout(new QVBoxLayout);
    holder.layout()->addWidget(withSecondary);
    holder.layout()->addWidget(plain);
    holder.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&holder));
    // Autofocus: the first tile holds the focus and shows its ring.
    EXPECT_TRUE(withSecondary->hasFocus());
    EXPECT_TRUE(withSecondary->showsFocusHighlight());
    QTest::keyClick(withSecondary, Qt::Key_Return);
    QTest::keyClick(withSecondary, Qt::Key_Space);
    QTest::keyClick(withSecondary, Qt::Key_Return, Qt::ControlModifier);
    QTest::keyClick(withSecondary, Qt::Key_Enter, Qt::MetaModifier | Qt::KeypadModifier);
    EXPECT_EQ(activated, 2);
    EXPECT_EQ(secondary, 2);

    plain->setFocus();
    EXPECT_FALSE(withSecondary->showsFocusHighlight());
    EXPECT_TRUE(plain->showsFocusHighlight());
    QTest::keyClick(plain, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(activated, 2);
    EXPECT_EQ(secondary, 2);
    QTest::keyClick(plain, Qt::Key_Enter);
    EXPECT_EQ(activated, 3);
}

TEST(ToolContentWrapTest, CentresTheContentAtSixHundredEightyWhenThereIsRoom) {
    struct Case {
        int width, childWidth, left;
    };
    for (const Case &c : {Case{1000, 680, 160}, Case{680, 680, 0}, Case{500, 500, 0}, Case{1001, 680, 160}}) {
        SCOPED_TRACE(c.width);
        auto *child = new QWidget;
        ToolContentWrap wrap(child);
        wrap.resize(c.width, 300);
        wrap.show();
        QCoreApplication::processEvents();
        EXPECT_EQ(child->width(), c.childWidth);
        EXPECT_EQ(child->x(), c.left);
    }
}

TEST(ToolContentWrapTest, CappedWidthAndSheetPadding) {
    auto *wide = new QWidget;
    CappedWidth capped(wide);
    capped.resize(1600, 200);
    capped.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(wide->width(), 1100);
    EXPECT_EQ(wide->x(), 250);

    KeyboardSafeSheet sheet(new QWidget);
    EXPECT_EQ(sheet.layout()->contentsMargins(), QMargins(20, 16, 20, 16));
}

}  // namespace
}  // namespace qo
