// Pictures of the tool shelf on Xvfb, with the real developer tool screens: the catalogue as grid,
// as list and wide with a tool open, the terminal's context menu on an address and the tools side
// panel with a selection tool, the chmod calculator, a ULID batch, passwords, both cron tabs and the
// cron tool in Japanese.
#include "screens/terminal/terminal_screen_test_util.h"

#include "screens/screenshot_fixture.h"
#include "screens/terminal/side_panel.h"
#include "screens/tools/chmod_calculator_screen.h"
#include "screens/tools/crontab_screen.h"
#include "screens/tools/id_generator_screen.h"
#include "screens/tools/password_generator_screen.h"
#include "screens/tools/selection_tools.h"
#include "screens/tools/tool_catalogue.h"
#include "screens/tools/tools_screen.h"
#include "widgets/kit/chips.h"
#include "widgets/terminal/terminal_view.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QSlider>
#include <QTabWidget>

#include <gtest/gtest.h>

namespace qo {
namespace {

using test::runTask;
using test::spin;

std::shared_ptr<ToolScreens> realScreens() {
    auto screens = std::make_shared<ToolScreens>();
    screens->add(ToolId::chmod, [](const ToolScreenArgs &) { return new ChmodCalculatorScreen; });
    screens->add(ToolId::crontab, [](const ToolScreenArgs &) { return new CrontabScreen; });
    screens->add(ToolId::idGen, [](const ToolScreenArgs &) { return new IdGeneratorScreen; });
    screens->add(ToolId::passwordGen, [](const ToolScreenArgs &) { return new PasswordGeneratorScreen; });
    return screens;
}

class ToolsScreenshotTest : public test::ScreenshotFixture<test::TerminalScreenTest> {
protected:
    void SetUp() override {
        test::ScreenshotFixture<test::TerminalScreenTest>::SetUp();
        ToolScreens::install(realScreens());
    }
    void TearDown() override {
        test::ScreenshotFixture<test::TerminalScreenTest>::TearDown();
        ToolScreens::install(nullptr);
    }
    void shoot(QWidget *widget, const QString &name, QSize size, const QStringList &mustShow,
               const QStringList &mustNotShow = {}) {
        if (!host || widget->window() != host.get()) show(widget);
        host->resize(size);
        spin(20);
        EXPECT_TRUE(test::showsTexts(host.get(), mustShow)) << name.toStdString();
        EXPECT_TRUE(test::showsNoneOf(host.get(), mustNotShow)) << name.toStdString();
        EXPECT_FALSE(test::saveScreenshot(host.get(), name).isEmpty());
    }
    void setViewMode(const QString &mode) {
        AppSettings s = app->settings();
        s.toolsViewMode = mode;
        runTask(app->updateSettings(s));
    }
};

TEST_F(ToolsScreenshotTest, CatalogueAsGridListAndMasterDetail) {
    QO_RUN_UNDER_XVFB();
    runTask(app->recordToolAccess(ToolId::crontab));
    auto *screen = new ToolsScreen(*app, true);
    shoot(screen, QStringLiteral("tools_grid"), {900, 1100},
          {QStringLiteral("chmod calculator"), QStringLiteral("iperf3")}, {QStringLiteral("VNC viewer")});
    setViewMode(QStringLiteral("list"));
    shoot(screen, QStringLiteral("tools_list"), {500, 1100},
          {QStringLiteral("GENERAL"), QStringLiteral("POWER TOOLS"), QStringLiteral("UUID & ULID generator")},
          {QStringLiteral("VNC viewer")});
    setViewMode(QStringLiteral("grid"));
    screen->select(ToolId::chmod);
    shoot(screen, QStringLiteral("tools_master_detail"), {1280, 820},
          {QStringLiteral("chmod calculator"), QStringLiteral("rw-r--r--"), QStringLiteral("chmod 644 <file>")});
}

TEST_F(ToolsScreenshotTest, ContextMenuOnAnAddressAndTheSidePanelWithASelectionTool) {
    QO_RUN_UNDER_XVFB();
    auto a = tab(QStringLiteral("web"), SessionState::connected, ConnectionProtocol::ssh, QStringLiteral("web01.prod"));
    TerminalScreenOptions o;
    o.sidePanelScreen = [](SidePanel, const std::shared_ptr<SSHSession> &) -> QWidget * { return new QWidget; };
    open(o);
    a->terminal->write(
        QByteArray("\x1b"
                   "c$ grep 'Failed password' /var/log/auth.log | tail -1\r\n"
                   "Dec 18 13:02:11 web01 sshd[812]: Failed password for root from 10.0.0.1 port 52314\r\n$ "));
    TerminalView *view = nullptr;
    for (TerminalView *v : screen->findChildren<TerminalView *>()) {
        if (v->isVisibleTo(screen)) view = v;
    }
    ASSERT_NE(view, nullptr);
    // A resize of the terminal drops the selection: size the window first.
    host->resize(1000, 640);
    spin(20);
    const int line = a->terminal->scrollbackLineCount() + 1;
    const int column = static_cast<int>(a->terminal->lineText(line).indexOf(QLatin1String("10.0.0.1")));
    ASSERT_GE(column, 0);
    view->setSelection({{column, line}, {column + 8, line}, false});
    ASSERT_EQ(view->selectedText(), QStringLiteral("10.0.0.1"));
    std::unique_ptr<QMenu> menu(view->buildContextMenu());
    int tools = 0;
    for (QAction *action : menu->actions()) tools += selectionToolOf(action) ? 1 : 0;
    QStringList texts;
    for (QAction *action : menu->actions()) texts << action->text() + QLatin1Char('=') + action->data().toString();
    EXPECT_EQ(tools, 6) << texts.join(QStringLiteral(" | ")).toStdString();
    menu->popup(host->mapToGlobal(QPoint(300, 80)));
    spin(20);
    EXPECT_FALSE(test::saveScreenshot(menu.get(), QStringLiteral("tools_context_menu")).isEmpty());
    menu->hide();

    screen->openSelectionToolFor(ToolId::whois, QStringLiteral("10.0.0.1"));
    shoot(screen, QStringLiteral("tools_side_panel_selection"), {1000, 640}, {QStringLiteral("Whois")});
    EXPECT_EQ(screen->sidePanelRow()->panel()->titleLabel()->text(), QStringLiteral("Whois"));
    screen->togglePanel(SidePanel::tools);
    shoot(screen, QStringLiteral("tools_side_panel_shelf"), {1000, 640}, {QStringLiteral("Tools")});
}

TEST_F(ToolsScreenshotTest, ChmodIdsAndPasswords) {
    QO_RUN_UNDER_XVFB();
    auto *chmod = new ChmodCalculatorScreen;
    show(chmod);
    chmod->octalField()->setText(QStringLiteral("0750"));
    Q_EMIT chmod->octalField()->textEdited(QStringLiteral("0750"));
    shoot(chmod, QStringLiteral("tool_chmod"), {760, 620},
          {QStringLiteral("rwxr-x---"), QStringLiteral("chmod 750 <file>")});

    auto *ids = new IdGeneratorScreen;
    ids->setKind(IdKind::ulid);
    ids->setCount(12);
    shoot(ids, QStringLiteral("tool_ids_ulid"), {760, 900},
          {QStringLiteral("How many: 12"), QStringLiteral("Copy all")});

    auto *pw = new PasswordGeneratorScreen(&clock);
    pw->symbolsSwitch()->click();
    shoot(pw, QStringLiteral("tool_passwords"), {760, 900},
          {QStringLiteral("Strong"), QStringLiteral("≈127 bits of entropy, from 84 possible characters")});
}

TEST_F(ToolsScreenshotTest, CronBothTabs) {
    QO_RUN_UNDER_XVFB();
    auto *cron = new CrontabScreen;
    show(cron);
    cron->input()->setText(QStringLiteral("0 9-17 1 * 1-5"));
    shoot(cron, QStringLiteral("tool_cron_explain"), {760, 900},
          {QStringLiteral("At minutes 0, past hour 9–17, on day 1 of the month, on Mon–Fri"),
           QStringLiteral("Careful: with day of month AND day of week both set, cron runs when either one matches, not "
                          "both at once.")});
    cron->tabs()->setCurrentIndex(1);
    cron->presetChoice()->setCurrentIndex(cron->presetChoice()->findData(static_cast<int>(CronPreset::weekly)));
    for (const char *day : {"1", "3", "5"}) cron->weekdayChips()->chip(QString::fromLatin1(day))->click();
    cron->hourChoice()->setCurrentIndex(cron->hourChoice()->findData(6));
    shoot(cron, QStringLiteral("tool_cron_build"), {760, 900}, {QStringLiteral("0 6 * * 1,3,5")});
}

TEST_F(ToolsScreenshotTest, CronInJapanese) {
    QO_RUN_UNDER_XVFB();
    locale.setSettingsCode(QStringLiteral("ja"));
    auto *cron = new CrontabScreen;
    const auto t = AppLocalizations::of();
    shoot(cron, QStringLiteral("tool_cron_ja"), {760, 900}, {t->toolCrontabTitle(), t->crontabTabExplain()});
    EXPECT_TRUE(cron->sentence().contains(QStringLiteral("、"))) << cron->sentence().toStdString();
}

}  // namespace
}  // namespace qo
