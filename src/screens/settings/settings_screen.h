#pragma once

// The settings screen: terminal theme (with the theme editor and the iTerm colour-scheme import),
// a preview, terminal font and size, scroll-back, auto-reconnect, following the remote folder, the
// local terminal's shell, the journal groups, the language and the app lock, then the rows that
// start the backup, restore and connection-sharing flows. There is no Save button: every control
// stores its value at once through AppState::updateSettings, and the screen shows what was stored.
//
//   SettingsScreenOptions options;
//   options.exportBackup = [&](QWidget *parent) { ... };   // a null hook hides its row
//   auto *screen = new SettingsScreen(appState, options);  // embedded in the main window
//   options.embedded = false;                              // a page of its own, titled "Settings"
//
// The screen follows AppState::changed() (and the cloud-sync notifier when given) by refreshing the
// shown values in place, so a slider being dragged or a focused row stays where it is. Services not
// handed over in the options (lock controller, OS authentication, local terminal) are looked up in
// the window's ServiceRegistry when they are needed; an absent one hides its row or, for the app
// lock, counts as "no OS authentication".

#include "models/records/app_settings.h"
#include "models/records/journal_entry.h"
#include "models/records/shell_theme.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QCheckBox;
class QLabel;
class QRadioButton;
class QScrollArea;
class QSlider;
class QVBoxLayout;

namespace qo {

class AppState;
class BiometricService;
class LocalTerminalLauncher;
class LockController;
class MetricsAlerts;
class MetricsHistoryStore;
class ThemePreview;

struct SettingsScreenOptions {
    // Embedded in the main window: the bare list. Otherwise a page with the title "Settings".
    bool embedded = true;
    // The flows of the backup, restore and QR rows; a null hook hides its row.
    std::function<void(QWidget *parent)> exportBackup;
    std::function<void(QWidget *parent)> importBackup;
    std::function<void(QWidget *parent)> exportQr;
    std::function<void(QWidget *parent)> importQr;
    // The cloud-sync tile of the security section; null, or returning nullptr: no tile.
    std::function<QWidget *(QWidget *parent)> cloudSyncTile;
    // An object with a changed() signal after which the cloud-sync tile is asked for again.
    QObject *cloudSyncNotifier = nullptr;
    // Taken from the window's service registry when not given here.
    LockController *lockController = nullptr;
    BiometricService *biometric = nullptr;
    LocalTerminalLauncher *localTerminal = nullptr;
    // The monitor alerts' section shows the recent alerts with the first and the history's clearing
    // with the second; none hides the row.
    MetricsAlerts *metricsAlerts = nullptr;
    MetricsHistoryStore *metricsHistory = nullptr;
    // Picks the iTerm scheme file; the native open dialog (.itermcolors, .xml) when not given.
    // Empty: nothing picked.
    std::function<QString(QWidget *context)> pickItermFile;
    // Opens the footer's web address; the system browser when not given.
    std::function<void(const QUrl &url)> openUrl;
};

class SettingsScreen : public QWidget {
    Q_OBJECT
public:
    // app must outlive the screen.
    SettingsScreen(AppState &app, SettingsScreenOptions options, QWidget *parent = nullptr);

    // The fixed font list, in its order.
    static const QStringList &fontFamilies();
    // The language choices: none (system default) first, then the codes with their fixed labels.
    static const QList<std::pair<std::optional<QString>, QString>> &languages();
    // The scroll-back value a slider position stores: -1 at the top (20000), else the position.
    static qint64 scrollbackForSlider(int position);
    // The web address of the footer link.
    static QUrl makerUrl();

    // The flows the rows start.
    QCoro::Task<void> importItermTheme();
    QCoro::Task<void> setAppLock(bool on);
    void lockNow();

    // Parts of the list, for the window's keyboard handling and for tests.
    QSlider *fontSizeSlider() const { return m_fontSize; }
    QSlider *scrollbackSlider() const { return m_scrollback; }
    QLabel *scrollbackSubtitle() const { return m_scrollbackSubtitle; }
    QLabel *scrollbackHint() const { return m_scrollbackHint; }
    QCheckBox *appLockSwitch() const { return m_appLock; }
    QCheckBox *followSwitch() const { return m_follow; }
    QCheckBox *journalSwitch(JournalGroup group) const { return m_journal.value(int(group)); }
    ThemePreview *preview() const { return m_preview; }
    QWidget *lockNowRow() const { return m_lockNow; }

protected:
    void changeEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private Q_SLOTS:
    void onCloudSyncChanged();
    // Builds the list again once control is back in the event loop (new language, new colours).
    void requestRebuild();
    void onSliderReleased();

private:
    // Builds the whole list from scratch (new language, new app colours), then refresh().
    void buildAll();
    // Shows the stored values in the controls that exist.
    void refresh();
    void rebuildThemeRows();
    void rebuildCloudTile();
    void addLocalTerminalSection();
    QWidget *themeRow(const QString &id, const ShellTheme &theme, bool custom, bool selected);
    QWidget *fontRow(const QString &family);
    void save(const std::function<void(AppSettings &)> &change);
    void onScrollbackMoved(int position);

    LockController *lockController() const;
    BiometricService *biometric() const;
    LocalTerminalLauncher *localTerminal() const;

    AppState &m_app;
    SettingsScreenOptions m_opts;

    QScrollArea *m_scroll = nullptr;
    QVBoxLayout *m_column = nullptr;
    QVBoxLayout *m_themeRows = nullptr;
    QString m_themeSignature;
    ThemePreview *m_preview = nullptr;
    QList<std::pair<QString, QLabel *>> m_fontChecks;
    QSlider *m_fontSize = nullptr;
    QLabel *m_fontSizeSubtitle = nullptr;
    QSlider *m_scrollback = nullptr;
    QLabel *m_scrollbackSubtitle = nullptr;
    QLabel *m_scrollbackHint = nullptr;
    QCheckBox *m_autoReconnect = nullptr;
    QCheckBox *m_follow = nullptr;
    QVBoxLayout *m_localTerminalSlot = nullptr;
    bool m_localTerminalShown = false;
    QHash<int, QCheckBox *> m_journal;
    QList<std::pair<std::optional<QString>, QRadioButton *>> m_languages;
    QCheckBox *m_appLock = nullptr;
    QWidget *m_lockNow = nullptr;
    QVBoxLayout *m_cloudSlot = nullptr;
    bool m_rebuildPending = false;
    bool m_rebuildAfterDrag = false;
};

}  // namespace qo
