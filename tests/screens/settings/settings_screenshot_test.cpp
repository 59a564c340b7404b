// The settings screen and the theme editor with realistic data, rendered on Xvfb for people to
// look at: the settings list from the top (themes with two custom ones, the preview, fonts), the
// same list scrolled to its switches, language, security and backup rows with unlimited
// scroll-back and the app lock on, and the editor on a custom theme with the cursor colour selected.

#include "screens/settings/settings_screen.h"
#include "screens/settings/theme_editor_screen.h"

#include "screens/screen_test_util.h"

#include "services/lock/lock_controller.h"
#include "support/screenshot.h"
#include "utils/themes/iterm_theme_parser.h"
#include "widgets/kit/app_palette.h"
#include "widgets/kit/page_stack.h"

#include <QFile>
#include <QLabel>
#include <QScrollArea>
#include <QRadioButton>
#include <QScrollBar>
#include <QSlider>

#include <QCoroTask>

namespace qo {
namespace {

using test::runTask;
using test::spin;

class AvailableBiometric : public BiometricService {
public:
    QCoro::Task<LockAvailability> availability() override { co_return LockAvailability::available; }
    QCoro::Task<bool> authenticate(QString, QString) override { co_return true; }
};

class SettingsScreenshotTest : public test::ScreenTest {
protected:
    void SetUp() override {
        if (!test::isXvfbChild()) return;
        kit::applyAppTheme(*builtInTheme(QStringLiteral("clean_dark")));
        test::ScreenTest::SetUp();
        QFile scheme(QStringLiteral(QO_THEME_FIXTURES "/Harbour.itermcolors"));
        ASSERT_TRUE(scheme.open(QIODevice::ReadOnly));
        const ShellTheme harbour = ItermThemeParser::parse(QString::fromUtf8(scheme.readAll()), QStringLiteral("Harbour"));
        runTask(app->importCustomTheme(QStringLiteral("imported_5b0c7a4e-2f0d-4d8e-9a43-6f2b1c9d7e10"), harbour));
        ShellTheme warm = *builtInTheme(QStringLiteral("monokai"));
        warm.name = QStringLiteral("Monokai (warmer)");
        warm.background = 0xFF2B2620;
        runTask(app->importCustomTheme(QStringLiteral("custom_0e6c1f2a-7b5d-4c3e-8f9a-1d2e3f4a5b6c"), warm));
        AppSettings s = app->settings();
        s.themeId = QStringLiteral("imported_5b0c7a4e-2f0d-4d8e-9a43-6f2b1c9d7e10");
        s.fontFamily = QStringLiteral("JetBrains Mono");
        s.fontSize = 15;
        runTask(app->updateSettings(s));
    }
    void TearDown() override {
        if (!test::isXvfbChild()) return;
        test::ScreenTest::TearDown();
    }
    SettingsScreen *settingsScreen() {
        SettingsScreenOptions o;
        o.lockController = &lock;
        o.biometric = &biometric;
        o.exportBackup = [](QWidget *) {};
        o.importBackup = [](QWidget *) {};
        o.exportQr = [](QWidget *) {};
        o.importQr = [](QWidget *) {};
        return new SettingsScreen(*app, o);
    }

    LockController lock{false};
    AvailableBiometric biometric;
};

TEST_F(SettingsScreenshotTest, SettingsTop) {
    QO_RUN_UNDER_XVFB();
    auto *screen = settingsScreen();
    show(screen);
    host->resize(760, 1000);
    spin(20);
    // The imported and the edited theme among the built-in ones, the imported one chosen.
    EXPECT_TRUE(test::showsTexts(host.get(), {QStringLiteral("Harbour"), QStringLiteral("Monokai (warmer)"),
                                              QStringLiteral("Dracula"), QStringLiteral("JetBrains Mono")}));
    EXPECT_TRUE(test::buttonEnabled(host.get(), QStringLiteral("Edit colors: Harbour")));
    EXPECT_FALSE(test::saveScreenshot(host.get(), QStringLiteral("settings_top")).isEmpty());
}

TEST_F(SettingsScreenshotTest, SettingsSwitchesAndFlows) {
    QO_RUN_UNDER_XVFB();
    AppSettings s = app->settings();
    s.scrollbackLines = -1;
    s.appLockEnabled = true;
    s.localeCode = QStringLiteral("de");
    s.journalGroupsOff = {QStringLiteral("session"), QStringLiteral("commands")};
    runTask(app->updateSettings(s));
    auto *screen = settingsScreen();
    show(screen);
    host->resize(760, 1000);
    spin(20);
    auto *scroll = screen->findChild<QScrollArea *>();
    ASSERT_NE(scroll, nullptr);
    // From the scroll-back row down.
    const QPoint at = screen->scrollbackSlider()->mapTo(scroll->widget(), QPoint(0, 0));
    scroll->verticalScrollBar()->setValue(at.y() - 60);
    spin(20);
    EXPECT_TRUE(test::showsTexts(host.get(), {QStringLiteral("∞ · Unlimited"), QStringLiteral("App lock"),
                                              QStringLiteral("Deutsch")}));
    for (QRadioButton *radio : screen->findChildren<QRadioButton *>()) {
        EXPECT_EQ(radio->isChecked(), radio->text() == QStringLiteral("Deutsch")) << radio->text().toStdString();
    }
    EXPECT_FALSE(test::saveScreenshot(host.get(), QStringLiteral("settings_switches")).isEmpty());
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    spin(20);
    EXPECT_TRUE(test::showsTexts(host.get(), {QStringLiteral("Export to file")}));
    EXPECT_FALSE(test::saveScreenshot(host.get(), QStringLiteral("settings_bottom")).isEmpty());
}

TEST_F(SettingsScreenshotTest, ThemeEditorOnACustomTheme) {
    QO_RUN_UNDER_XVFB();
    const auto &[id, theme] = app->customThemes().first();
    auto *stack = new kit::PageStack;
    stack->push(new QWidget);
    auto *editor = new ThemeEditorScreen(*app, theme, true, id);
    stack->push(editor);
    show(stack);
    host->resize(760, 1100);
    editor->selectField(2);
    spin(20);
    EXPECT_TRUE(test::showsTexts(host.get(), {QStringLiteral("Edit theme"), theme.name, QStringLiteral("Update")}));
    EXPECT_TRUE(test::buttonEnabled(host.get(), kit::backText())) << "the pushed editor has its way back";
    EXPECT_FALSE(test::saveScreenshot(host.get(), QStringLiteral("theme_editor")).isEmpty());
}

}  // namespace
}  // namespace qo
