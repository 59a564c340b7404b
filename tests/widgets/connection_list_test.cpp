// The saved-connection list as the user meets it: the search field from 9 connections, case-blind
// search, groups that collapse (but open during a search), the row actions and the delete question.
#include "widgets/connection_list.h"

#include "support/connection_fixtures.h"
#include "l10n/locale_controller.h"
#include "support/qt_print.h"
#include "support/run_task.h"
#include "widgets/connection_group_header.h"
#include "widgets/kit/app_palette.h"
#include "widgets/kit/confirm_dialog.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QSignalSpy>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

namespace qo {
namespace {

using test::connection;
using test::waitUntil;
using Role = ConnectionListModel::Role;

struct Rig {
    LocaleController locale;
    std::unique_ptr<ConnectionListView> list;

    explicit Rig(const QList<SSHConnection> &connections = test::thirtyConnections()) {
        locale.setSettingsCode(QStringLiteral("en"));
        locale.install();
        list = std::make_unique<ConnectionListView>();
        list->resize(640, 900);
        list->setConnections(connections);
        list->show();
    }

    ConnectionListModel *model() const { return list->model(); }

    // The rows as the list shows them: "[label (n)]" for headers, the name for items.
    QStringList rows() const {
        QStringList out;
        for (int i = 0; i < model()->rowCount(); ++i) {
            const QModelIndex index = model()->index(i, 0);
            const bool header = model()->kindAt(i) == ConnectionListModel::RowKind::header;
            out << (header ? QStringLiteral("[%1]").arg(index.data().toString()) : index.data().toString());
        }
        return out;
    }

    int rowOf(const QString &text) const {
        for (int i = 0; i < model()->rowCount(); ++i) {
            if (model()->index(i, 0).data().toString() == text) return i;
        }
        return -1;
    }

    QPoint pointIn(int row, QPoint offsetFromLeft = {40, 0}) const {
        const QRect r = list->listView()->visualRect(model()->index(row, 0));
        return QPoint(r.left() + offsetFromLeft.x(), r.center().y());
    }

    void hover(int row) const { QTest::mouseMove(list->listView()->viewport(), pointIn(row)); }

    void click(QPoint at) const { QTest::mouseClick(list->listView()->viewport(), Qt::LeftButton, {}, at); }

    void clickAction(int row, ConnectionRowDelegate::Action action) const {
        hover(row);
        const QRect r = list->listView()->visualRect(model()->index(row, 0)).adjusted(4, 1, -4, -1);
        click(ConnectionRowDelegate::actionRect(r, action).center());
    }

    void type(const QString &text) const {
        list->searchField()->setFocus();
        QTest::keyClicks(list->searchField(), text);
    }
};

QList<SSHConnection> first(int n) { return test::thirtyConnections().mid(0, n); }

TEST(ConnectionListTest, TheSearchFieldShowsFromNineConnectionsAndStaysWhileAQueryIsTyped) {
    Rig rig(first(8));
    EXPECT_FALSE(rig.list->searchField()->isVisible());
    rig.list->setConnections(first(9));
    EXPECT_TRUE(rig.list->searchField()->isVisible());
    EXPECT_EQ(rig.list->searchField()->placeholderText(), QStringLiteral("Search by name, host or user"));

    rig.type(QStringLiteral("web"));
    rig.list->setConnections(first(3));
    EXPECT_TRUE(rig.list->searchField()->isVisible());
    // The clear button carries the cancel label and takes the field away with the query.
    auto *clear = rig.list->searchField()->findChild<QAction *>(QStringLiteral("connections-search-clear"));
    ASSERT_NE(clear, nullptr);
    EXPECT_TRUE(clear->isVisible());
    EXPECT_EQ(clear->toolTip(), QStringLiteral("Cancel"));
    clear->trigger();
    EXPECT_EQ(rig.list->query(), QString());
    EXPECT_FALSE(rig.list->searchField()->isVisible());
    EXPECT_FALSE(clear->isVisible());
}

TEST(ConnectionListTest, SearchIgnoresCaseAndShowsEveryGroupOpen) {
    Rig rig;
    rig.list->setCollapsedGroups({QStringLiteral("Production"), QStringLiteral("")});
    EXPECT_EQ(rig.rows().mid(0, 2), (QStringList{QStringLiteral("[customers (5)]"), QStringLiteral("Acme shop")}));
    EXPECT_TRUE(rig.rows().contains(QStringLiteral("[Production (8)]")));
    EXPECT_FALSE(rig.rows().contains(QStringLiteral("web01")));
    EXPECT_FALSE(rig.rows().contains(QStringLiteral("bastion")));

    rig.type(QStringLiteral("WEB0"));
    EXPECT_EQ(rig.rows(), (QStringList{QStringLiteral("[Production (8)]"), QStringLiteral("web01"),
                                       QStringLiteral("web02"), QStringLiteral("web03"), QStringLiteral("web04"),
                                       QStringLiteral("web05"), QStringLiteral("web06"), QStringLiteral("web07"),
                                       QStringLiteral("web08")}));
    EXPECT_FALSE(rig.model()->index(0, 0).data(Role::CollapsedRole).toBool());

    // Clearing the query brings the stored collapsed groups back.
    rig.list->setQuery(QString());
    EXPECT_FALSE(rig.rows().contains(QStringLiteral("web01")));
    // A query of spaces is no search: the stored set applies, everything matches.
    rig.list->setQuery(QStringLiteral("   "));
    EXPECT_FALSE(rig.rows().contains(QStringLiteral("web01")));
    EXPECT_EQ(rig.list->contentShown(), QStringLiteral("list"));
}

TEST(ConnectionListTest, HeadersToggleTheirGroupByKey) {
    Rig rig;
    QSignalSpy toggled(rig.list.get(), &ConnectionListView::toggleGroupRequested);
    const int staging = rig.rowOf(QStringLiteral("Staging (7)"));
    const int ungrouped = rig.rowOf(QStringLiteral("Ungrouped (4)"));
    ASSERT_GE(staging, 0);
    ASSERT_GE(ungrouped, 0);
    EXPECT_EQ(rig.model()->index(staging, 0).data(Role::KeyRole).toString(),
              QStringLiteral("connection-group-header-Staging"));
    rig.click(rig.pointIn(staging));
    rig.click(rig.pointIn(ungrouped));
    ASSERT_EQ(toggled.count(), 2);
    EXPECT_EQ(toggled.at(0).at(0).toString(), QStringLiteral("Staging"));
    EXPECT_EQ(toggled.at(1).at(0).toString(), QString());
    // The list only asks: the stored set changes when the owner hands it back.
    EXPECT_TRUE(rig.rows().contains(QStringLiteral("stage-api-1")));
    rig.list->setCollapsedGroups({QStringLiteral("Staging")});
    EXPECT_FALSE(rig.rows().contains(QStringLiteral("stage-api-1")));
    EXPECT_TRUE(rig.model()->index(rig.rowOf(QStringLiteral("Staging (7)")), 0).data(Role::CollapsedRole).toBool());
}

TEST(ConnectionListTest, ItemsAreSeparatedByDividersButNotFromTheirHeader) {
    Rig rig;
    const int header = rig.rowOf(QStringLiteral("Lab (6)"));
    ASSERT_GE(header, 0);
    EXPECT_FALSE(rig.model()->index(header + 1, 0).data(Role::DividerAboveRole).toBool());
    EXPECT_TRUE(rig.model()->index(header + 2, 0).data(Role::DividerAboveRole).toBool());
    EXPECT_EQ(rig.model()->index(header + 1, 0).data(Role::AddressRole).toString(),
              QStringLiteral("root@node1.lab.internal:22"));
}

TEST(ConnectionListTest, EmptyListAndSearchWithoutResultsShowTheirStates) {
    Rig rig(QList<SSHConnection>{});
    EXPECT_EQ(rig.list->contentShown(), QStringLiteral("empty"));
    EXPECT_EQ(rig.list->findChild<QLabel *>(QStringLiteral("connections-empty-title"))->text(),
              QStringLiteral("No saved connections"));
    EXPECT_EQ(rig.list->findChild<QLabel *>(QStringLiteral("connections-empty-hint"))->text(),
              QStringLiteral("Use 'Quick connect' or add a new one"));
    rig.list->setConnections(test::thirtyConnections());
    rig.type(QStringLiteral("2201"));  // a port: never searched
    EXPECT_EQ(rig.list->contentShown(), QStringLiteral("no-results"));
    EXPECT_EQ(rig.list->findChild<QLabel *>(QStringLiteral("connections-no-results"))->text(),
              QStringLiteral("No connections match your search"));
}

TEST(ConnectionListTest, AClickOpensAndTheHoverActionsEditDuplicateAndDelete) {
    Rig rig;
    QSignalSpy opened(rig.list.get(), &ConnectionListView::openRequested);
    QSignalSpy edited(rig.list.get(), &ConnectionListView::editRequested);
    QSignalSpy duplicated(rig.list.get(), &ConnectionListView::duplicateRequested);
    const int bastion = rig.rowOf(QStringLiteral("bastion"));
    rig.hover(bastion);
    rig.click(rig.pointIn(bastion));
    ASSERT_EQ(opened.count(), 1);
    EXPECT_EQ(opened.at(0).at(0).value<SSHConnection>().host, QStringLiteral("bastion.example.com"));

    rig.clickAction(bastion, ConnectionRowDelegate::Action::edit);
    rig.clickAction(bastion, ConnectionRowDelegate::Action::duplicate);
    ASSERT_EQ(edited.count(), 1);
    ASSERT_EQ(duplicated.count(), 1);
    EXPECT_EQ(edited.at(0).at(0).value<SSHConnection>().id, QStringLiteral("id-bastion"));
    EXPECT_EQ(duplicated.at(0).at(0).value<SSHConnection>().id, QStringLiteral("id-bastion"));
    EXPECT_EQ(opened.count(), 1);
    EXPECT_EQ(ConnectionRowDelegate::actionLabel(ConnectionRowDelegate::Action::duplicate), QStringLiteral("Duplicate"));
}

TEST(ConnectionListTest, DeleteAsksFirstAndCancelOrDismissKeepsTheConnection) {
    Rig rig;
    QSignalSpy deleted(rig.list.get(), &ConnectionListView::deleteConfirmed);
    const int row = rig.rowOf(QStringLiteral("raspberry"));
    enum class Answer { cancel, dismiss, confirm };
    for (Answer answer : {Answer::cancel, Answer::dismiss, Answer::confirm}) {
        rig.clickAction(row, ConnectionRowDelegate::Action::remove);
        kit::ConfirmDialog *dialog = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            dialog = rig.list->window()->findChild<kit::ConfirmDialog *>();
            return dialog && dialog->isVisible();
        }));
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Delete connection"));
        EXPECT_EQ(dialog->textLabel()->text(), QStringLiteral("Delete \"raspberry\"?"));
        EXPECT_EQ(dialog->primaryButton()->text(), QStringLiteral("Delete"));
        switch (answer) {
        case Answer::cancel: QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton); break;
        case Answer::dismiss: dialog->reject(); break;
        case Answer::confirm: QTest::mouseClick(dialog->primaryButton(), Qt::LeftButton); break;
        }
        ASSERT_TRUE(waitUntil([&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return rig.list->window()->findChild<kit::ConfirmDialog *>() == nullptr;
        }));
        EXPECT_EQ(deleted.count(), answer == Answer::confirm ? 1 : 0);
    }
    EXPECT_EQ(deleted.at(0).at(0).value<SSHConnection>().id, QStringLiteral("id-raspberry"));
}

TEST(ConnectionListTest, TheKeyboardOpensTogglesAndDeletes) {
    Rig rig;
    QSignalSpy opened(rig.list.get(), &ConnectionListView::openRequested);
    QSignalSpy toggled(rig.list.get(), &ConnectionListView::toggleGroupRequested);
    QListView *view = rig.list->listView();
    view->setFocus();
    view->setCurrentIndex(rig.model()->index(rig.rowOf(QStringLiteral("home nas")), 0));
    QTest::keyClick(view, Qt::Key_Return);
    ASSERT_EQ(opened.count(), 1);
    EXPECT_EQ(opened.at(0).at(0).value<SSHConnection>().name, QStringLiteral("home nas"));
    view->setCurrentIndex(rig.model()->index(0, 0));
    QTest::keyClick(view, Qt::Key_Enter);
    ASSERT_EQ(toggled.count(), 1);
    EXPECT_EQ(toggled.at(0).at(0).toString(), QStringLiteral("customers"));

    view->setCurrentIndex(rig.model()->index(rig.rowOf(QStringLiteral("home nas")), 0));
    QTest::keyClick(view, Qt::Key_Delete);
    kit::ConfirmDialog *dialog = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        dialog = rig.list->window()->findChild<kit::ConfirmDialog *>();
        return dialog && dialog->isVisible();
    }));
    EXPECT_EQ(dialog->textLabel()->text(), QStringLiteral("Delete \"home nas\"?"));
    dialog->reject();
}

TEST(ConnectionListTest, DotsFollowTheBestStateOfAConnectionsSessions) {
    using S = SessionState;
    struct Case {
        QList<S> states;
        ConnectionDot dot;
    };
    for (const Case &c : {Case{{}, ConnectionDot::none}, Case{{S::connected}, ConnectionDot::connected},
                          Case{{S::error, S::connected}, ConnectionDot::connected},
                          Case{{S::disconnected, S::connecting}, ConnectionDot::connecting},
                          Case{{S::error}, ConnectionDot::disconnected},
                          Case{{S::disconnected, S::error}, ConnectionDot::disconnected}}) {
        EXPECT_EQ(connectionDot(c.states), c.dot);
    }
    Rig rig;
    rig.list->setOpenSessions({{QStringLiteral("id-web01"), S::error},
                               {QStringLiteral("id-web01"), S::connected},
                               {QStringLiteral("id-bastion"), S::connecting}});
    const auto dotOf = [&](const QString &name) {
        return static_cast<ConnectionDot>(rig.model()->index(rig.rowOf(name), 0).data(Role::DotRole).toInt());
    };
    EXPECT_EQ(dotOf(QStringLiteral("web01")), ConnectionDot::connected);
    EXPECT_EQ(dotOf(QStringLiteral("bastion")), ConnectionDot::connecting);
    EXPECT_EQ(dotOf(QStringLiteral("web02")), ConnectionDot::none);
}

TEST(ConnectionListTest, RowsFollowTheWidthOfTheListWithoutAHorizontalScrollBar) {
    Rig rig;
    QListView *view = rig.list->listView();
    // Shorter, so the vertical scroll bar comes, then narrower and wider, as a window is resized.
    for (const QSize size : {QSize(640, 300), QSize(420, 300), QSize(900, 300)}) {
        SCOPED_TRACE(size.width());
        rig.list->resize(size);
        waitUntil([] { return false; }, std::chrono::milliseconds(50));
        EXPECT_TRUE(view->verticalScrollBar()->isVisible());
        EXPECT_FALSE(view->horizontalScrollBar()->isVisible());
        const int row = rig.rowOf(QStringLiteral("Acme shop"));
        ASSERT_GE(row, 0);
        EXPECT_EQ(view->visualRect(rig.model()->index(row, 0)).width(), view->viewport()->width());
    }
}

TEST(ConnectionListTest, TheListFollowsAChangeOfTheme) {
    kit::applyAppTheme(*builtInTheme(QStringLiteral("clean_dark")));
    Rig rig;
    const QColor dark = kit::uiColors().surface;
    EXPECT_EQ(rig.list->listView()->palette().color(QPalette::Base), dark);
    kit::applyAppTheme(*builtInTheme(QStringLiteral("light")));
    EXPECT_NE(kit::uiColors().surface, dark);
    EXPECT_EQ(rig.list->listView()->palette().color(QPalette::Base), kit::uiColors().surface);
}

}  // namespace
}  // namespace qo
