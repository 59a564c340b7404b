// The settings screen against a real AppState: which rows show under which conditions, the theme
// list and its edits, the font and scroll-back controls, the switches that reach sessions and the
// journal, the language list, the app lock with and without OS authentication, and the iTerm
// colour-scheme import from a real scheme file.

#include "screens/settings/settings_screen.h"
#include "screens/settings/theme_editor_screen.h"

#include "screens/screen_test_util.h"

#include "services/local_terminal/local_terminal_launcher.h"
#include "support/sshd_fixture.h"
#include "services/local_terminal/local_terminal_prefs.h"
#include "services/lock/lock_controller.h"
#include "widgets/kit/page_stack.h"
#include "widgets/local_terminal/local_terminal_settings_section.h"
#include "widgets/theme_preview.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QRegularExpression>
#include <QTest>
#include <QUuid>
#include <QToolButton>

#include <QCoroTask>

namespace qo {
namespace {

using test::byName;
using test::runTask;
using test::spin;
using test::waitUntil;

class FakeBiometric : public BiometricService {
public:
    explicit FakeBiometric(LockAvailability answer) : answer(answer) {}
    QCoro::Task<LockAvailability> availability() override {
        ++asked;
        co_return answer;
    }
    QCoro::Task<bool> authenticate(QString, QString) override { co_return true; }
    LockAvailability answer;
    int asked = 0;
};

QString fixturePath(const QString &name) { return QStringLiteral(QO_THEME_FIXTURES "/") + name; }

class SettingsScreenTest : public test::ScreenTest {
protected:
    SettingsScreen *open(SettingsScreenOptions options = {}) {
        if (!options.lockController) options.lockController = &lock;
        if (!options.biometric) options.biometric = &biometric;
        screen = new SettingsScreen(*app, std::move(options));
        show(screen);
        return screen;
    }
    void saveSettings(const std::function<void(AppSettings &)> &change) {
        AppSettings s = app->settings();
        change(s);
        runTask(app->updateSettings(s));
        spin();
    }
    // Waits until the stored settings satisfy the condition.
    bool stored(const std::function<bool(const AppSettings &)> &condition) {
        return waitUntil([&] { return condition(app->settings()) && condition(storage->getSettings()); });
    }
    QWidget *row(const QString &objectName) const { return screen->findChild<QWidget *>(objectName); }
    bool shows(const QString &objectName) const {
        QWidget *w = row(objectName);
        return w && w->isVisibleTo(screen);
    }
    // The theme ids in the order of their rows.
    QStringList themeRowIds() const {
        QStringList ids;
        for (QWidget *w : screen->findChildren<QWidget *>()) {
            if (w->objectName().startsWith(QStringLiteral("theme-row:")) && !w->isHidden() && w->parentWidget()) {
                ids << w->objectName().mid(10);
            }
        }
        return ids;
    }
    QString themeRowName(const QString &id) const {
        QWidget *r = row(QStringLiteral("theme-row:") + id);
        auto *name = r ? r->findChild<QLabel *>(QStringLiteral("theme-name")) : nullptr;
        return name ? name->text() : QString();
    }
    // The rows that carry a visible check mark, by object name.
    QStringList checkedRows(const QString &prefix) const {
        QStringList out;
        for (QWidget *w : screen->findChildren<QWidget *>()) {
            if (!w->objectName().startsWith(prefix) || w->isHidden()) continue;
            auto *check = w->findChild<QLabel *>(QStringLiteral("check"));
            if (check && check->isVisibleTo(w)) out << w->objectName().mid(prefix.size());
        }
        return out;
    }
    static void clickTile(QWidget *tile) {
        ASSERT_NE(tile, nullptr);
        QTest::mouseClick(tile, Qt::LeftButton, {}, QPoint(tile->width() - 4, tile->height() / 2));
        spin();
    }
    ShellTheme customTheme(const QString &name, Argb background) const {
        ShellTheme t = *builtInTheme(QStringLiteral("nord"));
        t.name = name;
        t.background = background;
        return t;
    }

    LockController lock{false};
    FakeBiometric biometric{LockAvailability::available};
    SettingsScreen *screen = nullptr;
};

TEST_F(SettingsScreenTest, ShowsEachHookedRowOnlyWhenItsFlowIsThere) {
    struct Case {
        const char *name;
        bool backup, qr, tile;
    };
    for (const Case &c : {Case{"none", false, false, false}, Case{"backup only", true, false, false},
                          Case{"sharing and tile", false, true, true}, Case{"all", true, true, true}}) {
        SCOPED_TRACE(c.name);
        QStringList calls;
        SettingsScreenOptions o;
        const auto hook = [&calls](const char *what) {
            return [&calls, what](QWidget *parent) {
                calls << QString::fromLatin1(what) + (qobject_cast<SettingsScreen *>(parent) ? "@screen" : "@other");
            };
        };
        if (c.backup) {
            o.exportBackup = hook("export");
            o.importBackup = hook("import");
        }
        if (c.qr) {
            o.exportQr = hook("qr-export");
            o.importQr = hook("qr-import");
        }
        if (c.tile) o.cloudSyncTile = [](QWidget *) { return new QLabel(QStringLiteral("cloud tile")); };
        open(std::move(o));
        EXPECT_EQ(shows(QStringLiteral("backup-export")), c.backup);
        EXPECT_EQ(shows(QStringLiteral("backup-import")), c.backup);
        EXPECT_EQ(test::hasLabel(screen, QStringLiteral("Backup")), c.backup);
        EXPECT_EQ(shows(QStringLiteral("qr-export")), c.qr);
        EXPECT_EQ(shows(QStringLiteral("qr-import")), c.qr);
        EXPECT_EQ(test::hasLabel(screen, QStringLiteral("Share connections")), c.qr);
        EXPECT_EQ(test::hasLabel(screen, QStringLiteral("cloud tile")), c.tile);
        for (const char *name : {"backup-export", "backup-import", "qr-export", "qr-import"}) {
            if (QWidget *r = row(QString::fromLatin1(name))) clickTile(r);
        }
        const QStringList expected = c.backup && c.qr ? QStringList{"export@screen", "import@screen", "qr-export@screen", "qr-import@screen"}
                                     : c.backup      ? QStringList{"export@screen", "import@screen"}
                                     : c.qr          ? QStringList{"qr-export@screen", "qr-import@screen"}
                                                     : QStringList{};
        EXPECT_EQ(calls, expected);
        host.reset();
        spin();
    }
}

TEST_F(SettingsScreenTest, CloudTileFollowsItsNotifierAndATileHookReturningNothingShowsNone) {
    bool configured = false;
    // Any object with a changed() signal will do.
    LockController notifier(false);
    SettingsScreenOptions o;
    o.cloudSyncTile = [&configured](QWidget *) -> QWidget * {
        return configured ? new QLabel(QStringLiteral("cloud tile")) : nullptr;
    };
    o.cloudSyncNotifier = &notifier;
    open(std::move(o));
    EXPECT_FALSE(test::hasLabel(screen, QStringLiteral("cloud tile")));
    configured = true;
    notifier.lockNow();
    spin();
    EXPECT_TRUE(test::hasLabel(screen, QStringLiteral("cloud tile")));
}

TEST_F(SettingsScreenTest, LocalTerminalSectionShowsOnlyWhereItCanRun) {
    for (const bool available : {false, true}) {
        SCOPED_TRACE(available);
        LocalTerminalLauncher::Collaborators collab;
        collab.available = [available] { return available; };
        LocalTerminalLauncher launcher(LocalTerminalPrefs::of(*storage),
                                       [](QObject *, SSHConnection) -> QCoro::Task<std::shared_ptr<SSHSession>> {
                                           co_return std::shared_ptr<SSHSession>();
                                       },
                                       collab);
        SettingsScreenOptions o;
        o.localTerminal = &launcher;
        open(std::move(o));
        EXPECT_EQ(screen->findChild<LocalTerminalSettingsSection *>() != nullptr, available);
        host.reset();
        spin();
    }
    open();
    EXPECT_EQ(screen->findChild<LocalTerminalSettingsSection *>(), nullptr);
}

TEST_F(SettingsScreenTest, EmbeddedIsTheBareListAndAPageHasItsTitle) {
    open();
    EXPECT_EQ(screen->findChild<QLabel *>(QStringLiteral("page-title")), nullptr);
    host.reset();
    spin();
    SettingsScreenOptions o;
    o.embedded = false;
    open(std::move(o));
    auto *title = screen->findChild<QLabel *>(QStringLiteral("page-title"));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), QStringLiteral("Settings"));
}

TEST_F(SettingsScreenTest, ThemeRowsFollowAllThemesWithACustomThemeInABuiltInsPlace) {
    runTask(app->importCustomTheme(QStringLiteral("custom_a"), customTheme(QStringLiteral("Harbour"), 0xFF0F1A22)));
    runTask(app->importCustomTheme(QStringLiteral("monokai"), customTheme(QStringLiteral("My Monokai"), 0xFF111111)));
    open();
    const QStringList expected = {"clean_dark", "dracula", "monokai", "solarized_dark", "nord", "light", "custom_a"};
    EXPECT_EQ(themeRowIds(), expected);
    EXPECT_EQ(themeRowName(QStringLiteral("monokai")), QStringLiteral("My Monokai"));
    // Only stored custom themes can be deleted.
    for (const QString &id : themeRowIds()) {
        const bool deletable = row(QStringLiteral("theme-row:") + id)->findChild<QToolButton *>(QStringLiteral("theme-delete"));
        EXPECT_EQ(deletable, id == QStringLiteral("custom_a") || id == QStringLiteral("monokai")) << id.toStdString();
    }
    // Deleting the replacement brings the built-in back in its place.
    row(QStringLiteral("theme-row:monokai"))->findChild<QToolButton *>(QStringLiteral("theme-delete"))->click();
    ASSERT_TRUE(waitUntil([&] { return themeRowName(QStringLiteral("monokai")) == QStringLiteral("Monokai"); }));
    spin();
    EXPECT_EQ(themeRowIds(), expected);
}

TEST_F(SettingsScreenTest, TappingAThemeSelectsItAndDeletingTheSelectedOneLeavesNothingChecked) {
    runTask(app->importCustomTheme(QStringLiteral("custom_a"), customTheme(QStringLiteral("Harbour"), 0xFF0F1A22)));
    open();
    EXPECT_EQ(checkedRows(QStringLiteral("theme-row:")), QStringList{"clean_dark"});
    clickTile(row(QStringLiteral("theme-row:custom_a")));
    ASSERT_TRUE(stored([](const AppSettings &s) { return s.themeId == QStringLiteral("custom_a"); }));
    spin();
    EXPECT_EQ(checkedRows(QStringLiteral("theme-row:")), QStringList{"custom_a"});
    EXPECT_EQ(screen->preview()->theme().name, QStringLiteral("Harbour"));

    row(QStringLiteral("theme-row:custom_a"))->findChild<QToolButton *>(QStringLiteral("theme-delete"))->click();
    ASSERT_TRUE(waitUntil([&] { return app->customThemes().isEmpty(); }));
    spin();
    EXPECT_EQ(app->settings().themeId, QStringLiteral("custom_a"));
    EXPECT_TRUE(checkedRows(QStringLiteral("theme-row:")).isEmpty());
    EXPECT_EQ(screen->preview()->theme(), *builtInTheme(QStringLiteral("dracula")));
}

TEST_F(SettingsScreenTest, EditButtonOpensTheEditorOnACopyOrOnTheCustomTheme) {
    runTask(app->importCustomTheme(QStringLiteral("custom_a"), customTheme(QStringLiteral("Harbour"), 0xFF0F1A22)));
    auto stack = std::make_unique<kit::PageStack>();
    screen = new SettingsScreen(*app, {});
    stack->push(screen);
    stack->resize(760, 1000);
    stack->show();
    spin();
    row(QStringLiteral("theme-row:nord"))->findChild<QToolButton *>(QStringLiteral("theme-edit"))->click();
    spin();
    auto *editor = qobject_cast<ThemeEditorScreen *>(stack->top());
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->nameField()->text(), QStringLiteral("Nord (copy)"));
    EXPECT_EQ(editor->updateButton(), nullptr);
    stack->pop();
    row(QStringLiteral("theme-row:custom_a"))->findChild<QToolButton *>(QStringLiteral("theme-edit"))->click();
    spin();
    editor = qobject_cast<ThemeEditorScreen *>(stack->top());
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->nameField()->text(), QStringLiteral("Harbour"));
    EXPECT_NE(editor->updateButton(), nullptr);
}

TEST_F(SettingsScreenTest, FontCheckMarkFallsBackToThePlatformDefault) {
    const struct {
        const char *stored;
        const char *checked;
    } cases[] = {{"Fira Code", "Fira Code"}, {"Courier New", "Courier New"}, {"Menlo", "Consolas"},
                 {"monospace", "Consolas"}, {"fira code", "Consolas"}};
    open();
    ASSERT_EQ(screen->findChildren<QWidget *>(QRegularExpression(QStringLiteral("^font-row:"))).size(), 13);
    for (const auto &c : cases) {
        saveSettings([&](AppSettings &s) { s.fontFamily = QString::fromLatin1(c.stored); });
        EXPECT_EQ(checkedRows(QStringLiteral("font-row:")), QStringList{QString::fromLatin1(c.checked)}) << c.stored;
    }
    clickTile(row(QStringLiteral("font-row:Inconsolata")));
    EXPECT_TRUE(stored([](const AppSettings &s) { return s.fontFamily == QStringLiteral("Inconsolata"); }));
}

TEST_F(SettingsScreenTest, FontSizeSliderSavesEveryStep) {
    open();
    QSlider *slider = screen->fontSizeSlider();
    EXPECT_EQ(slider->minimum(), 8);
    EXPECT_EQ(slider->maximum(), 24);
    EXPECT_EQ(slider->value(), 14);
    slider->setValue(17);
    ASSERT_TRUE(stored([](const AppSettings &s) { return s.fontSize == 17.0; }));
    spin();
    EXPECT_TRUE(test::hasLabel(screen, QStringLiteral("17 px")));
    EXPECT_EQ(screen->preview()->fontSize(), 17.0);
}

TEST_F(SettingsScreenTest, ScrollbackSliderTopStoresUnlimited) {
    saveSettings([](AppSettings &s) { s.scrollbackLines = 1234; });
    open();
    QSlider *slider = screen->scrollbackSlider();
    EXPECT_EQ(slider->value(), 1234);
    EXPECT_EQ(screen->scrollbackSubtitle()->text(), QStringLiteral("1234"));
    EXPECT_FALSE(screen->scrollbackHint()->isVisibleTo(screen));

    slider->setValue(20000);
    ASSERT_TRUE(stored([](const AppSettings &s) { return s.scrollbackLines == -1; }));
    spin();
    EXPECT_EQ(screen->scrollbackSubtitle()->text(), QStringLiteral("∞ · Unlimited"));
    EXPECT_TRUE(screen->scrollbackHint()->isVisibleTo(screen));
    EXPECT_EQ(screen->scrollbackHint()->text(), QStringLiteral("No limit: memory can grow in very long sessions."));
    EXPECT_EQ(slider->value(), 20000);

    // A drag that stops between steps lands on the nearest one.
    slider->setValue(19740);
    ASSERT_TRUE(stored([](const AppSettings &s) { return s.scrollbackLines == 19500; }));
    spin();
    EXPECT_EQ(slider->value(), 19500);
    EXPECT_EQ(screen->scrollbackSubtitle()->text(), QStringLiteral("19500"));
    EXPECT_FALSE(screen->scrollbackHint()->isVisibleTo(screen));
    EXPECT_EQ(SettingsScreen::scrollbackForSlider(500), 500);
}

TEST_F(SettingsScreenTest, SwitchesStoreTheirFlags) {
    open();
    auto *reconnect = byName<QCheckBox>(screen, QStringLiteral("Auto-reconnect"));
    ASSERT_NE(reconnect, nullptr);
    EXPECT_TRUE(reconnect->isChecked());
    reconnect->click();
    EXPECT_TRUE(stored([](const AppSettings &s) { return !s.autoReconnect; }));
}

TEST_F(SettingsScreenTest, FollowSwitchReachesConnectedSessions) {
    auto session = connectedTab(QStringLiteral("s1"));
    session->workingDirectory.set(QStringLiteral("/var/log"));
    open();
    QCheckBox *follow = screen->followSwitch();
    ASSERT_TRUE(follow->isChecked());
    follow->click();
    ASSERT_TRUE(stored([](const AppSettings &s) { return !s.sftpFollowTerminal; }));
    EXPECT_EQ(session->workingDirectory.value(), std::nullopt);
    follow->click();
    EXPECT_TRUE(stored([](const AppSettings &s) { return s.sftpFollowTerminal; }));
}

TEST_F(SettingsScreenTest, FollowSwitchInstallsTheFolderReporterInAConnectedSshSession) {
    test::SshdFixture sshd;
    ASSERT_TRUE(sshd.isRunning()) << sshd.error().toStdString();
    saveSettings([](AppSettings &s) { s.sftpFollowTerminal = false; });
    const SSHConnection server = saveServer(sshd);
    auto session = runTask(app->openSession(server), std::chrono::seconds(30));
    ASSERT_EQ(session->state, SessionState::connected) << session->terminal->bufferText().toStdString();
    open();
    ASSERT_FALSE(screen->followSwitch()->isChecked());
    EXPECT_FALSE(session->cwdReporterInjected);

    screen->followSwitch()->click();
    ASSERT_TRUE(waitUntil([&] { return session->cwdReporterInjected; }, std::chrono::seconds(30)));
    session->terminal->textInput(QStringLiteral("cd /tmp\r"));
    ASSERT_TRUE(waitUntil([&] { return session->workingDirectory.value() == QStringLiteral("/tmp"); }));

    screen->followSwitch()->click();
    ASSERT_TRUE(stored([](const AppSettings &s) { return !s.sftpFollowTerminal; }));
    EXPECT_EQ(session->workingDirectory.value(), std::nullopt);
}

TEST_F(SettingsScreenTest, JournalGroupSwitchesEveryGroupButManual) {
    open();
    QStringList names;
    for (QCheckBox *box : screen->findChildren<QCheckBox *>(QRegularExpression(QStringLiteral("^journalGroup_")))) {
        names << box->objectName();
    }
    EXPECT_EQ(names, (QStringList{"journalGroup_files", "journalGroup_database", "journalGroup_automation",
                                  "journalGroup_network", "journalGroup_security", "journalGroup_agents",
                                  "journalGroup_session", "journalGroup_commands"}));
    EXPECT_EQ(screen->journalSwitch(JournalGroup::commands)->text(), QStringLiteral("Typed commands"));
    QCheckBox *files = screen->journalSwitch(JournalGroup::files);
    ASSERT_TRUE(files->isChecked());
    files->click();
    ASSERT_TRUE(stored([](const AppSettings &s) { return s.journalGroupsOff == QStringList{"files"}; }));
    screen->journalSwitch(JournalGroup::session)->click();
    ASSERT_TRUE(stored([](const AppSettings &s) { return s.journalGroupsOff == QStringList({"files", "session"}); }));
    files->click();
    ASSERT_TRUE(stored([](const AppSettings &s) { return s.journalGroupsOff == QStringList{"session"}; }));
    spin();
    EXPECT_TRUE(files->isChecked());
    EXPECT_FALSE(screen->journalSwitch(JournalGroup::session)->isChecked());
}

TEST_F(SettingsScreenTest, LanguageListStoresACodeOrNoneForSystemDefault) {
    open();
    const QList<QRadioButton *> radios = screen->findChildren<QRadioButton *>();
    QStringList labels;
    for (QRadioButton *r : radios) labels << r->text();
    EXPECT_EQ(labels, (QStringList{"System default", "English", "Español", "Deutsch", "Français", "Italiano",
                                   "Português (Brasil)", "简体中文", "日本語", "한국어"}));
    byName<QRadioButton>(screen, QStringLiteral("Deutsch"))->click();
    ASSERT_TRUE(stored([](const AppSettings &s) { return s.localeCode == QStringLiteral("de"); }));
    byName<QRadioButton>(screen, QStringLiteral("System default"))->click();
    ASSERT_TRUE(stored([](const AppSettings &s) { return !s.localeCode.has_value(); }));
    spin();
    EXPECT_TRUE(radios.first()->isChecked());
}

TEST_F(SettingsScreenTest, ANewLanguageBuildsTheListInIt) {
    open();
    EXPECT_TRUE(test::hasLabel(screen, QStringLiteral("Terminal theme")));
    locale.setSettingsCode(QStringLiteral("de"));
    ASSERT_TRUE(waitUntil([&] { return test::hasLabel(screen, QStringLiteral("Terminal-Design")); }));
    EXPECT_NE(byName<QRadioButton>(screen, QStringLiteral("Systemstandard")), nullptr);
    // The rebuilt list still stores what it shows.
    byName<QRadioButton>(screen, QStringLiteral("Deutsch"))->click();
    EXPECT_TRUE(stored([](const AppSettings &s) { return s.localeCode == QStringLiteral("de"); }));
    locale.setSettingsCode(QStringLiteral("en"));
}

TEST_F(SettingsScreenTest, AppLockStaysOffWithoutOsAuthentication) {
    for (const LockAvailability answer : {LockAvailability::noCredential, LockAvailability::unknown}) {
        FakeBiometric unavailable(answer);
        SettingsScreenOptions o;
        o.biometric = &unavailable;
        open(std::move(o));
        screen->appLockSwitch()->click();
        ASSERT_TRUE(waitUntil([&] { return toastText() == QStringLiteral("No biometric or system credential is configured on this device."); }));
        spin();
        EXPECT_FALSE(screen->appLockSwitch()->isChecked());
        EXPECT_FALSE(storage->getSettings().appLockEnabled);
        EXPECT_FALSE(shows(QStringLiteral("lock-now")));
        EXPECT_EQ(unavailable.asked, 1);
        host.reset();
        spin();
    }
}

TEST_F(SettingsScreenTest, AppLockOnShowsLockNowAndOffReleasesAPendingLock) {
    SettingsScreenOptions o;
    o.embedded = false;
    o.lockController = &lock;
    o.biometric = &biometric;
    // A page of its own, above the main window's page.
    kit::PageStack stack;
    stack.push(new QWidget);
    screen = new SettingsScreen(*app, std::move(o));
    stack.push(screen);
    stack.resize(760, 1000);
    stack.show();
    spin();
    EXPECT_FALSE(shows(QStringLiteral("lock-now")));
    screen->appLockSwitch()->click();
    ASSERT_TRUE(stored([](const AppSettings &s) { return s.appLockEnabled; }));
    spin();
    EXPECT_TRUE(shows(QStringLiteral("lock-now")));
    EXPECT_FALSE(lock.locked());

    QPointer<SettingsScreen> guard(screen);
    clickTile(row(QStringLiteral("lock-now")));
    EXPECT_TRUE(lock.locked());
    // A page of its own closes after locking.
    ASSERT_TRUE(waitUntil([&] { return stack.depth() == 1; }));
    EXPECT_TRUE(!guard || !guard->isVisible());

    // Embedded in the main window it locks without closing anything.
    lock.clearLock();
    open();
    clickTile(row(QStringLiteral("lock-now")));
    EXPECT_TRUE(lock.locked());
    EXPECT_TRUE(screen->isVisible());

    host.reset();
    spin();
    open();
    screen->appLockSwitch()->click();
    ASSERT_TRUE(stored([](const AppSettings &s) { return !s.appLockEnabled; }));
    EXPECT_TRUE(waitUntil([&] { return !lock.locked(); }));
    // Switching off never asks the OS.
    EXPECT_EQ(biometric.asked, 1);
}

class ItermImportTest : public SettingsScreenTest {
protected:
    void SetUp() override {
        SettingsScreenTest::SetUp();
        ASSERT_TRUE(dir.isValid());
    }
    // Copies the fixture (or writes the text) under `name` and imports it through the row.
    void importAs(const QString &name, const std::optional<QByteArray> &bytes = std::nullopt) {
        const QString path = dir.filePath(name);
        QFile::remove(path);
        if (bytes) {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(*bytes);
        } else {
            ASSERT_TRUE(QFile::copy(fixturePath(QStringLiteral("Harbour.itermcolors")), path));
        }
        picked = path;
        if (!screen) {
            SettingsScreenOptions o;
            o.pickItermFile = [this](QWidget *) { return picked; };
            open(std::move(o));
        }
        const int before = notifications;
        clickTile(row(QStringLiteral("theme-import-iterm")));
        waitUntil([&] { return !toastText().isEmpty() && notifications >= before; });
    }
    QStringList importedIds() const {
        QStringList ids;
        for (const auto &[id, theme] : app->customThemes()) ids << id;
        return ids;
    }

    QTemporaryDir dir;
    QString picked;
};

TEST_F(ItermImportTest, ImportsARealSchemeFileUnderANewIdWithoutSelectingIt) {
    importAs(QStringLiteral("Harbour.itermcolors"));
    EXPECT_EQ(toastText(), QStringLiteral("Imported \"Harbour\""));
    ASSERT_EQ(app->customThemes().size(), 1);
    const auto &[id, theme] = app->customThemes().first();
    EXPECT_TRUE(id.startsWith(QStringLiteral("imported_"))) << id.toStdString();
    EXPECT_EQ(QUuid::fromString(id.mid(9)).version(), QUuid::Random);
    EXPECT_EQ(theme.name, QStringLiteral("Harbour"));
    EXPECT_EQ(theme.background, 0xFF0F1A22u);
    EXPECT_EQ(theme.brightWhite, 0xFFF4F6F8u);
    EXPECT_EQ(app->settings().themeId, QStringLiteral("clean_dark"));
    spin();
    EXPECT_EQ(themeRowName(id), QStringLiteral("Harbour"));

    // The same file again is another theme.
    kit::Toast::current(host.get())->dismiss();
    importAs(QStringLiteral("Harbour.itermcolors"));
    EXPECT_EQ(importedIds().size(), 2);
    EXPECT_EQ(importedIds().removeDuplicates(), 0);
}

TEST_F(ItermImportTest, NamesTheThemeAfterTheFileWithoutItsExactExtension) {
    const struct {
        const char *file;
        const char *name;
    } cases[] = {{"Solarized.itermcolors", "Solarized"},
                 {"Solarized.ITERMCOLORS", "Solarized.ITERMCOLORS"},
                 {"Tomorrow Night.xml", "Tomorrow Night"},
                 {"scheme.plist", "scheme.plist"}};
    for (const auto &c : cases) {
        if (kit::Toast *t = host ? kit::Toast::current(host.get()) : nullptr) t->dismiss();
        importAs(QString::fromLatin1(c.file));
        EXPECT_EQ(toastText(), QStringLiteral("Imported \"%1\"").arg(QLatin1String(c.name))) << c.file;
    }
}

TEST_F(ItermImportTest, AFileWithoutARequiredColourStoresNothing) {
    QFile full(fixturePath(QStringLiteral("Harbour.itermcolors")));
    ASSERT_TRUE(full.open(QIODevice::ReadOnly));
    QString text = QString::fromUtf8(full.readAll());
    text.replace(QStringLiteral("<key>Foreground Color</key>"), QStringLiteral("<key>Text Color</key>"));
    text.replace(QStringLiteral("<key>Ansi 7 Color</key>"), QStringLiteral("<key>Ansi 77 Color</key>"));
    importAs(QStringLiteral("Broken.itermcolors"), text.toUtf8());
    EXPECT_EQ(toastText(),
              QStringLiteral("Couldn't parse: ItermThemeParseException: Missing required color: Foreground Color"));
    EXPECT_TRUE(app->customThemes().isEmpty());

    kit::Toast::current(host.get())->dismiss();
    importAs(QStringLiteral("Latin1.itermcolors"), QByteArray("<key>Foreground Color</key>\xE9\xFF"));
    EXPECT_TRUE(toastText().contains(QStringLiteral("not UTF-8"))) << toastText().toStdString();
    EXPECT_TRUE(toastText().startsWith(QStringLiteral("Couldn't parse: ")));
    EXPECT_TRUE(app->customThemes().isEmpty());
}

TEST_F(ItermImportTest, CancellingThePickerShowsNothing) {
    SettingsScreenOptions o;
    o.pickItermFile = [](QWidget *) { return QString(); };
    open(std::move(o));
    clickTile(row(QStringLiteral("theme-import-iterm")));
    spin(30);
    EXPECT_EQ(toastText(), QString());
    EXPECT_TRUE(app->customThemes().isEmpty());
}

}  // namespace
}  // namespace qo
