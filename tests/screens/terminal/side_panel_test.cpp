// The side panel's rules: which panel shows on which tab, its width and divider limits, the remote
// editor widening it, and the frame's nested pages.

#include "screens/terminal/side_panel.h"

#include "l10n/locale_controller.h"
#include "support/widget_util.h"
#include "widgets/kit/page_stack.h"

#include <QLabel>
#include <QSignalSpy>
#include <QToolButton>

#include <gtest/gtest.h>

namespace qo {
namespace {

TEST(SidePanelStateTest, WidthsFollowTheWindowAndTheShare) {
    const struct {
        int window;
        double share;
        int panel;
    } cases[] = {
        {500, 0.25, 220},   // max 174 < 220: the panel keeps 220
        {1000, 0.25, 250},
        {1000, 0.9, 674},   // the largest panel in a 1000 px window
        {1000, 0.05, 220},
        {100, 0.25, 100},   // narrower than the minimum: what there is
    };
    for (const auto &c : cases) {
        // From the default share, dragged to the wanted one.
        SidePanelState s;
        const int target = int(c.share * c.window);
        s.dragDivider(c.window, s.panelWidth(c.window) - target);
        EXPECT_EQ(s.panelWidth(c.window), c.panel) << c.window << " " << c.share;
    }
}

TEST(SidePanelStateTest, TheDividerKeepsWithinItsLimits) {
    SidePanelState s;
    EXPECT_EQ(s.panelWidth(1000), 250);
    s.dragDivider(1000, -100);  // to the left widens
    EXPECT_EQ(s.panelWidth(1000), 350);
    EXPECT_DOUBLE_EQ(s.fraction(), 0.35);
    s.dragDivider(1000, -5000);
    EXPECT_EQ(s.panelWidth(1000), 674) << "the terminal keeps 320 px and the divider";
    s.dragDivider(1000, 5000);
    EXPECT_EQ(s.panelWidth(1000), 220);
    EXPECT_DOUBLE_EQ(s.fraction(), 0.22);
}

TEST(SidePanelStateTest, SftpAndMonitorShowOnlyOnSshTabs) {
    SidePanelState s;
    s.toggle(SidePanel::sftp);
    EXPECT_EQ(s.shown(true), SidePanel::sftp);
    EXPECT_EQ(s.shown(false), SidePanel::none) << "a telnet or local tab shows the terminal alone";
    EXPECT_EQ(s.chosen(), SidePanel::sftp) << "and the SFTP panel is back on the next SSH tab";
    s.toggle(SidePanel::notes);
    EXPECT_EQ(s.shown(false), SidePanel::notes);
    s.toggle(SidePanel::notes);
    EXPECT_EQ(s.chosen(), SidePanel::none);
}

TEST(SidePanelStateTest, TheEditorWidensThePanelUntilItCloses) {
    SidePanelState s;
    s.toggle(SidePanel::sftp);
    s.editorChanged(true);
    EXPECT_DOUBLE_EQ(s.fraction(), 0.75);
    EXPECT_EQ(s.panelWidth(1000), 674) << "within the limit";
    s.editorChanged(false);
    EXPECT_DOUBLE_EQ(s.fraction(), 0.25);

    // Closing the panel while the editor is open gives the next panel the earlier share.
    s.editorChanged(true);
    s.close();
    EXPECT_EQ(s.chosen(), SidePanel::none);
    EXPECT_DOUBLE_EQ(s.fraction(), 0.25);

    // A drag while the editor is open is kept when it closes.
    s.toggle(SidePanel::sftp);
    s.editorChanged(true);
    s.dragDivider(1000, 300);
    const double dragged = s.fraction();
    s.editorChanged(false);
    EXPECT_DOUBLE_EQ(s.fraction(), dragged);
}

class SidePanelHostTest : public ::testing::Test {
protected:
    void SetUp() override {
        locale.setSettingsCode(QStringLiteral("en"));
        locale.install();
    }
    LocaleController locale;
};

TEST_F(SidePanelHostTest, NestedPagesHideTheTitleAndTheEditorIsReported) {
    auto *child = new QWidget;
    SidePanelHost host(QStringLiteral("SFTP"), child);
    host.resize(300, 500);
    host.show();
    QSignalSpy editor(&host, &SidePanelHost::editorChanged);
    QSignalSpy closing(&host, &SidePanelHost::closeRequested);
    EXPECT_EQ(host.titleLabel()->text(), QStringLiteral("SFTP"));
    EXPECT_FALSE(host.canGoBack());

    auto *details = new QWidget;
    host.pages()->push(details);
    EXPECT_TRUE(host.canGoBack());
    EXPECT_EQ(host.titleLabel()->text(), QString());
    EXPECT_EQ(editor.size(), 0) << "only the remote editor widens the panel";
    host.pages()->pop();

    auto *remoteEditor = new QWidget;
    remoteEditor->setObjectName(QStringLiteral("sftp-editor"));
    host.pages()->push(remoteEditor);
    ASSERT_EQ(editor.size(), 1);
    EXPECT_TRUE(editor.at(0).at(0).toBool());
    host.pages()->pop();
    ASSERT_EQ(editor.size(), 2);
    EXPECT_FALSE(editor.at(1).at(0).toBool());
    EXPECT_EQ(host.titleLabel()->text(), QStringLiteral("SFTP"));

    host.closeButton()->click();
    EXPECT_EQ(closing.size(), 1);
}

TEST_F(SidePanelHostTest, TheRowGivesThePanelItsWidth) {
    SidePanelState state;
    auto *content = new QWidget;
    auto *panel = new SidePanelHost(QStringLiteral("Notes"), new QWidget);
    SidePanelRow row(state, content);
    row.resize(1000, 600);
    row.show();
    test::spin();
    EXPECT_EQ(content->width(), 1000) << "the content alone while there is no panel";
    row.setPanel(panel);
    test::spin();
    EXPECT_EQ(panel->width(), 250);
    EXPECT_EQ(content->width(), 1000 - 250 - 6);
    EXPECT_EQ(row.divider()->x(), content->width());
    state.editorChanged(true);
    row.relayout();
    EXPECT_EQ(panel->width(), 674);
}

}  // namespace
}  // namespace qo
