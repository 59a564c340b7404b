#include "screens/settings/settings_screen.h"

#include "screens/settings/alert_settings.h"
#include "services/monitor/metrics_alerts.h"
#include "services/monitor/metrics_history_store.h"

#include "screens/notes/journal_tab.h"

#include "l10n/app_localizations.h"
#include "screens/screen_guard.h"
#include "screens/screen_parts.h"
#include "screens/settings/theme_editor_screen.h"
#include "services/app/app_state.h"
#include "services/app/service_registry.h"
#include "services/local_terminal/local_terminal_launcher.h"
#include "services/lock/lock_controller.h"
#include "utils/themes/iterm_theme_parser.h"
#include "widgets/focus_list_tile.h"
#include "widgets/kit/app_palette.h"
#include "widgets/kit/icons.h"
#include "widgets/kit/plain_text.h"
#include "widgets/kit/toast.h"
#include "widgets/local_terminal/local_terminal_settings_section.h"
#include "widgets/terminal/terminal_fonts.h"
#include "widgets/theme_preview.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QDesktopServices>
#include <QEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QStringDecoder>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>
#include <QUuid>
#include <QVBoxLayout>

#include <cmath>
#include <stdexcept>

namespace qo {

namespace {

const QString kComponent = QStringLiteral("settings");
constexpr int kScrollbackMin = 500;
constexpr int kScrollbackMax = 20000;
constexpr int kScrollbackStep = 500;

// A list row that a click or the keyboard (Enter, Space) activates; its own buttons keep their
// clicks.
class ClickTile : public FocusListTile {
public:
    ClickTile(QWidget *child, std::function<void()> activate)
        : FocusListTile(child, activate), m_activate(std::move(activate)) {
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_Hover);
    }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_activate) {
            event->accept();
            m_activate();
            return;
        }
        FocusListTile::mouseReleaseEvent(event);
    }
    void paintEvent(QPaintEvent *event) override {
        if (underMouse()) {
            QPainter p(this);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(kit::withAlpha(kit::uiColors().onSurface, 0.05));
            p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 8, 8);
        }
        FocusListTile::paintEvent(event);
    }

private:
    std::function<void()> m_activate;
};

// The 40 x 40 rounded box of a theme row: its background with ">_" in its foreground; a 2-wide
// primary border when the theme is the current one.
class ThemeSwatch : public QWidget {
public:
    ThemeSwatch(const ShellTheme &theme, bool selected) : m_theme(theme), m_selected(selected) { setFixedSize(40, 40); }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
        p.setPen(m_selected ? QPen(kit::uiColors().primary, 2) : QPen(kit::uiColors().divider, 1));
        p.setBrush(QColor::fromRgba(m_theme.background));
        p.drawRoundedRect(box, 8, 8);
        QFont f = monospaceFont();
        f.setBold(true);
        f.setPixelSize(14);
        p.setFont(f);
        p.setPen(QColor::fromRgba(m_theme.foreground));
        p.drawText(box, Qt::AlignCenter, QStringLiteral(">_"));
    }

private:
    ShellTheme m_theme;
    bool m_selected;
};

QLabel *checkMark() {
    auto *check = kit::plainLabel();
    check->setObjectName(QStringLiteral("check"));
    check->setPixmap(kit::icon(u"check", kit::uiColors().primary).pixmap(20, 20));
    return check;
}

QLabel *sectionHeader(const QString &text) {
    auto *label = kit::plainLabel(text);
    label->setObjectName(QStringLiteral("settings-section"));
    QFont f = label->font();
    f.setPointSizeF(f.pointSizeF() * 0.9);
    f.setWeight(QFont::DemiBold);
    label->setFont(f);
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, kit::uiColors().primary);
    label->setPalette(p);
    label->setContentsMargins(0, 8, 0, 2);
    return label;
}

// A row with an icon, a title and a small subtitle that runs `activate`.
QWidget *actionRow(const QString &objectName, const QString &iconName, const QString &title, const QString &subtitle,
                   std::function<void()> activate, std::optional<QColor> iconColour = std::nullopt) {
    auto *content = new QWidget;
    auto *row = new QHBoxLayout(content);
    row->setContentsMargins(8, 6, 8, 6);
    row->setSpacing(14);
    auto *icon = kit::plainLabel();
    icon->setPixmap(kit::icon(iconName, iconColour).pixmap(22, 22));
    row->addWidget(icon, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(kit::plainLabel(title));
    if (!subtitle.isEmpty()) texts->addWidget(smallDimLabel(subtitle));
    row->addLayout(texts, 1);
    auto *tile = new ClickTile(content, std::move(activate));
    tile->setObjectName(objectName);
    tile->setAccessibleName(title);
    return tile;
}

// A title with an optional subtitle on the left and `control` on the right.
QWidget *controlRow(const QString &title, QLabel *subtitle, QWidget *control) {
    auto *widget = new QWidget;
    auto *row = new QHBoxLayout(widget);
    row->setContentsMargins(8, 4, 8, 4);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(kit::plainLabel(title));
    if (subtitle) texts->addWidget(subtitle);
    row->addLayout(texts, 1);
    row->addWidget(control, 0, Qt::AlignVCenter);
    return widget;
}

template <typename T>
T *fromRegistry(const QWidget *widget) {
    ServiceRegistry *registry = ServiceRegistry::of(widget);
    if (!registry) return nullptr;
    try {
        return registry->find<T>();
    } catch (const std::exception &) {
        // A failed lookup counts as absent.
        return nullptr;
    }
}

QString themeNameWithoutExtension(const QString &fileName) {
    for (const QString &ext : {QStringLiteral(".itermcolors"), QStringLiteral(".xml")}) {
        if (fileName.endsWith(ext, Qt::CaseSensitive)) return fileName.chopped(ext.size());
    }
    return fileName;
}

}  // namespace

const QStringList &SettingsScreen::fontFamilies() {
    static const QStringList families = {
        QStringLiteral("Consolas"),       QStringLiteral("Cascadia Mono"),   QStringLiteral("Cascadia Code"),
        QStringLiteral("Courier New"),    QStringLiteral("JetBrains Mono"),  QStringLiteral("Fira Code"),
        QStringLiteral("Source Code Pro"), QStringLiteral("IBM Plex Mono"),  QStringLiteral("Roboto Mono"),
        QStringLiteral("Space Mono"),     QStringLiteral("Ubuntu Mono"),     QStringLiteral("Inconsolata"),
        QStringLiteral("Anonymous Pro")};
    return families;
}

const QList<std::pair<std::optional<QString>, QString>> &SettingsScreen::languages() {
    static const QList<std::pair<std::optional<QString>, QString>> list = {
        {std::nullopt, QString()},
        {QStringLiteral("en"), QStringLiteral("English")},
        {QStringLiteral("es"), QStringLiteral("Español")},
        {QStringLiteral("de"), QStringLiteral("Deutsch")},
        {QStringLiteral("fr"), QStringLiteral("Français")},
        {QStringLiteral("it"), QStringLiteral("Italiano")},
        {QStringLiteral("pt"), QStringLiteral("Português (Brasil)")},
        {QStringLiteral("zh"), QStringLiteral("简体中文")},
        {QStringLiteral("ja"), QStringLiteral("日本語")},
        {QStringLiteral("ko"), QStringLiteral("한국어")},
    };
    return list;
}

qint64 SettingsScreen::scrollbackForSlider(int position) {
    // The top of the slider means unlimited, never 20000 lines.
    if (position >= kScrollbackMax) return -1;
    return position;
}

QUrl SettingsScreen::makerUrl() { return QUrl(QStringLiteral("https://quillorbit.app")); }

SettingsScreen::SettingsScreen(AppState &app, SettingsScreenOptions options, QWidget *parent)
    : QWidget(parent), m_app(app), m_opts(std::move(options)) {
    setObjectName(QStringLiteral("settings"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    buildAll();
    connect(&m_app, &AppState::changed, this, [this] { guardedRun(kComponent, "refresh", [this] { refresh(); }); });
    if (m_opts.cloudSyncNotifier) {
        // Any observable with a changed() signal; the tile is asked for again after each.
        connect(m_opts.cloudSyncNotifier, SIGNAL(changed()), this, SLOT(onCloudSyncChanged()));
    }
    connect(&kit::themeNotifier(), &kit::ThemeNotifier::themeChanged, this, &SettingsScreen::requestRebuild);
}

void SettingsScreen::requestRebuild() {
    if (m_rebuildPending) return;
    m_rebuildPending = true;
    QTimer::singleShot(0, this, [this] {
        m_rebuildPending = false;
        // Never under a dragging slider: the list is made again once it is let go.
        if ((m_fontSize && m_fontSize->isSliderDown()) || (m_scrollback && m_scrollback->isSliderDown())) {
            m_rebuildAfterDrag = true;
            return;
        }
        guardedRun(kComponent, "rebuild", [this] { buildAll(); });
    });
}

void SettingsScreen::onSliderReleased() {
    if (!m_rebuildAfterDrag) return;
    m_rebuildAfterDrag = false;
    requestRebuild();
}

void SettingsScreen::onCloudSyncChanged() {
    guardedRun(kComponent, "cloud sync", [this] { rebuildCloudTile(); });
}

LockController *SettingsScreen::lockController() const {
    return m_opts.lockController ? m_opts.lockController : fromRegistry<LockController>(this);
}

BiometricService *SettingsScreen::biometric() const {
    return m_opts.biometric ? m_opts.biometric : fromRegistry<BiometricService>(this);
}

LocalTerminalLauncher *SettingsScreen::localTerminal() const {
    return m_opts.localTerminal ? m_opts.localTerminal : fromRegistry<LocalTerminalLauncher>(this);
}

void SettingsScreen::buildAll() {
    const auto t = AppLocalizations::of();
    const kit::UiColors &c = kit::uiColors();
    int scrolled = 0;
    if (m_scroll) {
        scrolled = m_scroll->verticalScrollBar()->value();
        auto *outer = static_cast<QVBoxLayout *>(layout());
        while (QLayoutItem *item = outer->takeAt(0)) {
            if (QWidget *w = item->widget()) {
                w->hide();
                w->deleteLater();
            }
            delete item;
        }
    }
    m_fontChecks.clear();
    m_journal.clear();
    m_languages.clear();
    m_localTerminalShown = false;
    m_themeSignature.clear();

    QVBoxLayout *column = nullptr;
    m_scroll = scrollingColumn(&column, {20, 8, 20, 24}, 4);
    m_column = column;
    const AppSettings &s = m_app.settings();

    // Terminal theme.
    column->addWidget(sectionHeader(t->settingsTerminalTheme()));
    auto *themeHolder = new QWidget;
    m_themeRows = new QVBoxLayout(themeHolder);
    m_themeRows->setContentsMargins(0, 0, 0, 0);
    m_themeRows->setSpacing(2);
    column->addWidget(themeHolder);
    column->addWidget(actionRow(QStringLiteral("theme-import-iterm"), QStringLiteral("add"), t->themeImportIterm(),
                                t->themeImportItermHelp(),
                                [this] { launchGuarded(importItermTheme(), kComponent); }, c.primary));
    column->addWidget(dividerLine());

    // Preview.
    column->addWidget(sectionHeader(t->settingsPreview()));
    m_preview = new ThemePreview(ShellTheme{}, s.fontSize);
    column->addWidget(m_preview);
    column->addSpacing(6);
    column->addWidget(dividerLine());

    // Font.
    column->addWidget(sectionHeader(t->settingsFont()));
    auto *familyCaption = smallDimLabel(t->settingsFontFamily());
    familyCaption->setContentsMargins(8, 0, 0, 0);
    column->addWidget(familyCaption);
    for (const QString &family : fontFamilies()) column->addWidget(fontRow(family));
    m_fontSize = new QSlider(Qt::Horizontal);
    m_fontSize->setObjectName(QStringLiteral("font-size-slider"));
    m_fontSize->setAccessibleName(t->settingsFontSize());
    m_fontSize->setFixedWidth(200);
    m_fontSize->setRange(8, 24);
    m_fontSize->setSingleStep(1);
    m_fontSize->setPageStep(1);
    m_fontSize->setTickInterval(1);
    connect(m_fontSize, &QSlider::sliderReleased, this, &SettingsScreen::onSliderReleased);
    m_fontSizeSubtitle = smallDimLabel(QString());
    m_fontSizeSubtitle->setObjectName(QStringLiteral("font-size-subtitle"));
    connect(m_fontSize, &QSlider::valueChanged, this, [this](int value) {
        m_fontSize->setToolTip(QString::number(value));
        if (m_fontSize->signalsBlocked()) return;
        guardedRun(kComponent, "font size", [&] { save([value](AppSettings &st) { st.fontSize = double(value); }); });
    });
    column->addWidget(controlRow(t->settingsFontSize(), m_fontSizeSubtitle, m_fontSize));
    column->addWidget(dividerLine());

    // Terminal.
    column->addWidget(sectionHeader(t->settingsTerminal()));
    m_scrollback = new QSlider(Qt::Horizontal);
    m_scrollback->setObjectName(QStringLiteral("scrollback-slider"));
    m_scrollback->setAccessibleName(t->settingsScrollback());
    m_scrollback->setFixedWidth(200);
    m_scrollback->setRange(kScrollbackMin, kScrollbackMax);
    m_scrollback->setSingleStep(kScrollbackStep);
    m_scrollback->setPageStep(kScrollbackStep);
    connect(m_scrollback, &QSlider::sliderReleased, this, &SettingsScreen::onSliderReleased);
    m_scrollbackSubtitle = smallDimLabel(QString());
    m_scrollbackSubtitle->setObjectName(QStringLiteral("scrollback-subtitle"));
    connect(m_scrollback, &QSlider::valueChanged, this,
            [this](int position) { guardedRun(kComponent, "scrollback", [&] { onScrollbackMoved(position); }); });
    column->addWidget(controlRow(t->settingsScrollback(), m_scrollbackSubtitle, m_scrollback));
    m_scrollbackHint = smallDimLabel(t->settingsScrollbackUnlimitedHint());
    m_scrollbackHint->setObjectName(QStringLiteral("scrollback-unlimited-hint"));
    m_scrollbackHint->setContentsMargins(8, 0, 8, 4);
    column->addWidget(m_scrollbackHint);

    auto *switches = new QWidget;
    auto *switchColumn = new QVBoxLayout(switches);
    switchColumn->setContentsMargins(8, 4, 8, 4);
    switchColumn->setSpacing(4);
    m_autoReconnect = switchRow(switchColumn, t->settingsAutoReconnect(), t->settingsAutoReconnectHelp());
    m_autoReconnect->setObjectName(QStringLiteral("auto-reconnect"));
    connect(m_autoReconnect, &QCheckBox::clicked, this, [this](bool on) {
        guardedRun(kComponent, "auto-reconnect", [&] { save([on](AppSettings &st) { st.autoReconnect = on; }); });
    });
    switchColumn->addSpacing(6);
    auto *followRow = new QHBoxLayout;
    m_follow = new QCheckBox(t->settingsFollow());
    m_follow->setObjectName(QStringLiteral("follow-remote-folder"));
    m_follow->setAccessibleName(t->settingsFollow());
    followRow->addWidget(m_follow);
    auto *info = new QToolButton;
    info->setObjectName(QStringLiteral("follow-info"));
    info->setAutoRaise(true);
    info->setIcon(kit::icon(u"info"));
    info->setIconSize(QSize(16, 16));
    info->setToolTip(t->settingsFollowTooltip());
    info->setAccessibleName(t->settingsFollowTooltip());
    connect(info, &QToolButton::clicked, this, [info, text = t->settingsFollowTooltip()] {
        QToolTip::showText(info->mapToGlobal(QPoint(0, info->height())), text, info, {}, 8000);
    });
    followRow->addWidget(info);
    followRow->addStretch(1);
    switchColumn->addLayout(followRow);
    auto *followHelp = kit::plainLabel(t->settingsFollowHelp());
    followHelp->setWordWrap(true);
    followHelp->setContentsMargins(24, 0, 0, 0);
    dimLabel(followHelp);
    switchColumn->addWidget(followHelp);
    connect(m_follow, &QCheckBox::clicked, this, [this](bool on) {
        guardedRun(kComponent, "follow", [&] { save([on](AppSettings &st) { st.sftpFollowTerminal = on; }); });
    });
    column->addWidget(switches);
    column->addWidget(dividerLine());

    // Local terminal (only where it can run).
    auto *localHolder = new QWidget;
    m_localTerminalSlot = new QVBoxLayout(localHolder);
    m_localTerminalSlot->setContentsMargins(0, 0, 0, 0);
    column->addWidget(localHolder);
    addLocalTerminalSection();

    // Journal.
    column->addWidget(sectionHeader(t->settingsJournalTitle()));
    auto *journalHelp = smallDimLabel(t->settingsJournalHelp());
    journalHelp->setContentsMargins(8, 0, 8, 4);
    column->addWidget(journalHelp);
    auto *journal = new QWidget;
    auto *journalColumn = new QVBoxLayout(journal);
    journalColumn->setContentsMargins(8, 0, 8, 4);
    journalColumn->setSpacing(4);
    for (int g = int(JournalGroup::files); g <= int(JournalGroup::commands); ++g) {
        const auto group = JournalGroup(g);
        QCheckBox *box = switchRow(journalColumn, journalGroupLabel(*t, group),
                                   group == JournalGroup::commands ? t->settingsJournalCommandsHelp() : QString());
        box->setObjectName(QStringLiteral("journalGroup_") + enumName(group));
        connect(box, &QCheckBox::clicked, this, [this, group](bool on) {
            guardedRun(kComponent, "journal group", [&] {
                save([group, on](AppSettings &st) { st = st.withJournalGroup(group, on); });
            });
        });
        m_journal.insert(g, box);
    }
    column->addWidget(journal);
    column->addWidget(dividerLine());

    // Monitor alerts.
    column->addWidget(sectionHeader(t->settingsAlertsTitle()));
    column->addWidget(new AlertSettingsSection(m_app, m_opts.metricsAlerts ? m_opts.metricsAlerts : fromRegistry<MetricsAlerts>(this),
                                               m_opts.metricsHistory ? m_opts.metricsHistory
                                                                     : fromRegistry<MetricsHistoryStore>(this)));
    column->addWidget(dividerLine());

    // Language.
    column->addWidget(sectionHeader(t->settingsLanguage()));
    auto *languageBox = new QWidget;
    auto *languageColumn = new QVBoxLayout(languageBox);
    languageColumn->setContentsMargins(8, 0, 8, 4);
    languageColumn->setSpacing(2);
    auto *languageGroup = new QButtonGroup(languageBox);
    for (const auto &[code, label] : languages()) {
        auto *radio = new QRadioButton(code ? label : t->settingsLanguageSystem());
        radio->setObjectName(QStringLiteral("language-") + code.value_or(QStringLiteral("system")));
        radio->setAccessibleName(radio->text());
        languageGroup->addButton(radio);
        languageColumn->addWidget(radio);
        connect(radio, &QRadioButton::clicked, this, [this, code = code] {
            guardedRun(kComponent, "language", [&] { save([code](AppSettings &st) { st.localeCode = code; }); });
        });
        m_languages.append({code, radio});
    }
    column->addWidget(languageBox);
    column->addWidget(dividerLine());

    // Security.
    column->addWidget(sectionHeader(t->settingsSecurity()));
    auto *lockBox = new QWidget;
    auto *lockColumn = new QVBoxLayout(lockBox);
    lockColumn->setContentsMargins(8, 0, 8, 4);
    m_appLock = switchRow(lockColumn, t->settingsAppLock(), t->settingsAppLockHelp());
    m_appLock->setObjectName(QStringLiteral("app-lock"));
    connect(m_appLock, &QCheckBox::clicked, this, [this](bool on) { launchGuarded(setAppLock(on), kComponent); });
    column->addWidget(lockBox);
    m_lockNow = actionRow(QStringLiteral("lock-now"), QStringLiteral("lock_clock"), t->settingsLockNow(), QString(),
                          [this] { guardedRun(kComponent, "lock now", [this] { lockNow(); }); });
    column->addWidget(m_lockNow);
    auto *cloudHolder = new QWidget;
    m_cloudSlot = new QVBoxLayout(cloudHolder);
    m_cloudSlot->setContentsMargins(0, 0, 0, 0);
    column->addWidget(cloudHolder);
    rebuildCloudTile();

    // Backup and sharing: only the rows whose flow is there.
    const auto hookRow = [this](const std::function<void(QWidget *)> &hook) {
        return [this, hook] { guardedRun(kComponent, "flow", [&] { hook(this); }); };
    };
    if (m_opts.exportBackup || m_opts.importBackup) {
        column->addWidget(dividerLine());
        column->addWidget(sectionHeader(t->settingsBackupTitle()));
        if (m_opts.exportBackup) {
            column->addWidget(actionRow(QStringLiteral("backup-export"), QStringLiteral("upload"),
                                        t->backupExportTitle(), t->backupExportHelp(), hookRow(m_opts.exportBackup)));
        }
        if (m_opts.importBackup) {
            column->addWidget(actionRow(QStringLiteral("backup-import"), QStringLiteral("download"),
                                        t->backupImportTitle(), t->backupImportHelp(), hookRow(m_opts.importBackup)));
        }
    }
    if (m_opts.exportQr || m_opts.importQr) {
        column->addWidget(dividerLine());
        column->addWidget(sectionHeader(t->settingsShareConnectionsTitle()));
        if (m_opts.exportQr) {
            column->addWidget(actionRow(QStringLiteral("qr-export"), QStringLiteral("qr_code"), t->settingsExportQrTitle(),
                                        t->settingsExportQrSubtitle(), hookRow(m_opts.exportQr)));
        }
        if (m_opts.importQr) {
            column->addWidget(actionRow(QStringLiteral("qr-import"), QStringLiteral("qr_code_scanner"),
                                        t->settingsImportQrTitle(), t->settingsImportQrSubtitlePasteOnly(),
                                        hookRow(m_opts.importQr)));
        }
    }

    // Footer.
    column->addSpacing(28);
    auto *footer = kit::plainLabel(t->settingsMoreInfoFooter());
    footer->setObjectName(QStringLiteral("settings-footer"));
    footer->setAlignment(Qt::AlignCenter);
    footer->setWordWrap(true);
    QFont small = footer->font();
    small.setPointSizeF(small.pointSizeF() * 0.9);
    footer->setFont(small);
    QPalette dim = footer->palette();
    dim.setColor(QPalette::WindowText, kit::withAlpha(c.onSurface, 0.7));
    footer->setPalette(dim);
    column->addWidget(footer);
    const QUrl url = makerUrl();
    auto *link = kit::plainLabel(QStringLiteral("<a href=\"%1\" style=\"color:%2; font-weight:600; text-decoration:underline\">%3</a>")
                                .arg(url.toString(), c.primary.name(), url.host()));
    link->setObjectName(QStringLiteral("settings-footer-link"));
    link->setAlignment(Qt::AlignCenter);
    link->setTextFormat(Qt::RichText);
    link->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    link->setAccessibleName(url.host());
    connect(link, &QLabel::linkActivated, this, [this](const QString &href) {
        guardedRun(kComponent, "link", [&] {
            if (m_opts.openUrl) m_opts.openUrl(QUrl(href));
            else QDesktopServices::openUrl(QUrl(href));
        });
    });
    column->addWidget(link);
    column->addStretch(1);

    auto *outer = static_cast<QVBoxLayout *>(layout());
    if (m_opts.embedded) outer->addWidget(m_scroll);
    else outer->addWidget(pageFrame(t->settingsTitle(), m_scroll, {}));
    refresh();
    if (scrolled) {
        QTimer::singleShot(0, m_scroll, [scroll = QPointer<QScrollArea>(m_scroll), scrolled] {
            if (scroll) scroll->verticalScrollBar()->setValue(scrolled);
        });
    }
}

QWidget *SettingsScreen::themeRow(const QString &id, const ShellTheme &theme, bool custom, bool selected) {
    const auto t = AppLocalizations::of();
    auto *content = new QWidget;
    auto *row = new QHBoxLayout(content);
    row->setContentsMargins(4, 4, 8, 4);
    row->setSpacing(12);
    auto *edit = new QToolButton;
    edit->setObjectName(QStringLiteral("theme-edit"));
    edit->setAutoRaise(true);
    edit->setIcon(kit::icon(u"palette"));
    edit->setToolTip(t->themeEdit());
    edit->setAccessibleName(t->themeEdit() + QStringLiteral(": ") + theme.name);
    connect(edit, &QToolButton::clicked, this, [this, id, theme, custom] {
        guardedRun(kComponent, "edit theme", [&] {
            pushPage(this, new ThemeEditorScreen(m_app, theme, custom, custom ? std::optional<QString>(id) : std::nullopt));
        });
    });
    row->addWidget(edit);
    row->addWidget(new ThemeSwatch(theme, selected));
    auto *name = kit::plainLabel(theme.name);
    name->setObjectName(QStringLiteral("theme-name"));
    row->addWidget(name, 1);
    if (selected) row->addWidget(checkMark());
    if (custom) {
        auto *remove = new QToolButton;
        remove->setObjectName(QStringLiteral("theme-delete"));
        remove->setAutoRaise(true);
        remove->setIcon(kit::icon(u"delete"));
        remove->setIconSize(QSize(18, 18));
        remove->setToolTip(t->actionDelete());
        remove->setAccessibleName(t->actionDelete() + QStringLiteral(": ") + theme.name);
        // At once and without asking; the current theme id stays as it is.
        connect(remove, &QToolButton::clicked, this,
                [this, id] { launchGuarded(m_app.deleteCustomTheme(id), kComponent); });
        row->addWidget(remove);
    }
    auto *tile = new ClickTile(content, [this, id] {
        guardedRun(kComponent, "theme", [&] { save([id](AppSettings &st) { st.themeId = id; }); });
    });
    tile->setObjectName(QStringLiteral("theme-row:") + id);
    tile->setAccessibleName(theme.name);
    if (selected) tile->setAccessibleDescription(QStringLiteral("selected"));
    return tile;
}

QWidget *SettingsScreen::fontRow(const QString &family) {
    auto *content = new QWidget;
    auto *row = new QHBoxLayout(content);
    row->setContentsMargins(8, 4, 8, 4);
    row->setSpacing(12);
    auto *sample = kit::plainLabel(QStringLiteral("Aa"));
    sample->setFixedSize(40, 40);
    sample->setAlignment(Qt::AlignCenter);
    sample->setFont(previewTextStyleFor(family, 16));
    sample->setAutoFillBackground(true);
    sample->setStyleSheet(QStringLiteral("QLabel { border-radius: 8px; background: %1; }")
                              .arg(kit::withAlpha(kit::uiColors().onSurface, 0.08).name(QColor::HexArgb)));
    row->addWidget(sample);
    auto *label = kit::plainLabel(terminalFontLabel(family));
    QFont f = previewTextStyleFor(family);
    f.setPixelSize(15);
    label->setFont(f);
    row->addWidget(label, 1);
    QLabel *check = checkMark();
    row->addWidget(check);
    auto *tile = new ClickTile(content, [this, family] {
        guardedRun(kComponent, "font", [&] { save([family](AppSettings &st) { st.fontFamily = family; }); });
    });
    tile->setObjectName(QStringLiteral("font-row:") + family);
    tile->setAccessibleName(terminalFontLabel(family));
    m_fontChecks.append({family, check});
    return tile;
}

void SettingsScreen::rebuildThemeRows() {
    // AppState notifies for much else (sessions, notes): the rows are made again only when what
    // they show changed, so focus and hover stay put otherwise.
    const QString current = m_app.settings().themeId;
    const ThemesById &custom = m_app.customThemes();
    const ThemesById all = m_app.allThemes();
    QStringList signature{current};
    for (const auto &[id, theme] : all) {
        signature << id << theme.name << QString::number(theme.background) << QString::number(theme.foreground);
    }
    for (const auto &entry : custom) signature << entry.first;
    const QString key = signature.join(QChar(0x1F));
    if (key == m_themeSignature) return;
    m_themeSignature = key;

    // Keep the keyboard where it was: the row (or its button) that had the focus gets it back.
    QString focusedRow;
    QString focusedButton;
    if (QWidget *focus = QApplication::focusWidget(); focus && m_themeRows->parentWidget()->isAncestorOf(focus)) {
        for (QWidget *w = focus; w && w != m_themeRows->parentWidget(); w = w->parentWidget()) {
            if (w->objectName().startsWith(QStringLiteral("theme-row:"))) focusedRow = w->objectName();
        }
        if (focus->objectName() != focusedRow) focusedButton = focus->objectName();
    }
    clearLayout(m_themeRows);
    for (const auto &[id, theme] : all) {
        const bool isCustom =
            std::any_of(custom.begin(), custom.end(), [&id = id](const auto &entry) { return entry.first == id; });
        m_themeRows->addWidget(themeRow(id, theme, isCustom, id == current));
    }
    if (!focusedRow.isEmpty()) {
        if (auto *row = m_themeRows->parentWidget()->findChild<QWidget *>(focusedRow)) {
            QWidget *target = focusedButton.isEmpty() ? row : row->findChild<QWidget *>(focusedButton);
            (target ? target : row)->setFocus(Qt::OtherFocusReason);
        }
    }
}

void SettingsScreen::rebuildCloudTile() {
    if (!m_cloudSlot) return;
    clearLayout(m_cloudSlot);
    if (!m_opts.cloudSyncTile) return;
    if (QWidget *tile = m_opts.cloudSyncTile(this)) m_cloudSlot->addWidget(tile);
}

void SettingsScreen::addLocalTerminalSection() {
    if (m_localTerminalShown || !m_localTerminalSlot) return;
    LocalTerminalLauncher *launcher = localTerminal();
    if (!launcher || !launcher->isAvailable()) return;
    m_localTerminalSlot->addWidget(new LocalTerminalSettingsSection(*launcher));
    m_localTerminalSlot->addWidget(dividerLine());
    m_localTerminalShown = true;
}

void SettingsScreen::refresh() {
    const AppSettings &s = m_app.settings();
    const auto t = AppLocalizations::of();
    rebuildThemeRows();

    // The preview falls back to "dracula" for an id that no theme has (a deleted custom theme).
    ShellTheme shown = *builtInTheme(QStringLiteral("dracula"));
    for (const auto &[id, theme] : m_app.allThemes()) {
        if (id == s.themeId) shown = theme;
    }
    m_preview->setTheme(shown, s.fontSize);

    // A stored font the platform does not offer counts as its default.
    const QString font = resolveTerminalFontOn(s.fontFamily, TargetPlatform::windows);
    for (const auto &[family, check] : m_fontChecks) {
        check->setVisible(family == font);
        check->parentWidget()->parentWidget()->setAccessibleDescription(family == font ? QStringLiteral("selected")
                                                                                       : QString());
    }

    const int size = int(std::lround(s.fontSize));
    m_fontSizeSubtitle->setText(QString::number(size) + QStringLiteral(" px"));
    if (!m_fontSize->isSliderDown()) {
        const QSignalBlocker block(m_fontSize);
        m_fontSize->setValue(size);
    }
    m_fontSize->setToolTip(QString::number(m_fontSize->value()));

    const QString lines =
        s.scrollbackLines == -1 ? t->settingsScrollbackUnlimited() : QString::number(s.scrollbackLines);
    m_scrollbackSubtitle->setText(lines);
    m_scrollback->setToolTip(lines);
    if (!m_scrollback->isSliderDown()) {
        const QSignalBlocker block(m_scrollback);
        m_scrollback->setValue(int(scrollbackSliderValue(int(std::clamp<qint64>(s.scrollbackLines, -1, kScrollbackMax)))));
    }
    m_scrollbackHint->setVisible(s.scrollbackLines == -1);

    m_autoReconnect->setChecked(s.autoReconnect);
    m_follow->setChecked(s.sftpFollowTerminal);
    addLocalTerminalSection();
    for (auto it = m_journal.cbegin(); it != m_journal.cend(); ++it) {
        it.value()->setChecked(s.journalGroupEnabled(JournalGroup(it.key())));
    }
    for (const auto &[code, radio] : m_languages) radio->setChecked(code == s.localeCode);
    m_appLock->setChecked(s.appLockEnabled);
    m_lockNow->setVisible(s.appLockEnabled);
}

void SettingsScreen::save(const std::function<void(AppSettings &)> &change) {
    // The record as stored now, with this one change; quick changes each store the whole record,
    // so the last one wins.
    AppSettings settings = m_app.settings();
    change(settings);
    launchSave(m_app.updateSettings(settings), kComponent, this);
}

void SettingsScreen::onScrollbackMoved(int position) {
    if (m_scrollback->signalsBlocked()) return;
    // Steps of 500; a drag may stop anywhere in between.
    const int snapped = std::clamp(int(std::lround(position / double(kScrollbackStep))) * kScrollbackStep,
                                   kScrollbackMin, kScrollbackMax);
    if (snapped != position) {
        m_scrollback->setValue(snapped);
        return;
    }
    const qint64 lines = scrollbackForSlider(position);
    m_scrollback->setToolTip(lines == -1 ? AppLocalizations::of()->settingsScrollbackUnlimited() : QString::number(lines));
    save([lines](AppSettings &st) { st.scrollbackLines = lines; });
}

QCoro::Task<void> SettingsScreen::setAppLock(bool on) {
    QPointer<SettingsScreen> self(this);
    AppState &app = m_app;
    const QPointer<LockController> lock(lockController());
    if (on) {
        BiometricService *bio = biometric();
        bool available = false;
        if (bio) {
            try {
                available = co_await bio->isAvailable();
            } catch (const std::exception &error) {
                debugLog(kComponent, QStringLiteral("OS authentication check failed: %1").arg(QString::fromUtf8(error.what())));
            }
        }
        if (!self) co_return;
        if (!available) {
            kit::Toast::show(this, AppLocalizations::of()->settingsBiometricUnavailable());
            // Nothing was stored: the switch goes back to what is.
            refresh();
            co_return;
        }
    }
    AppSettings settings = app.settings();
    settings.appLockEnabled = on;
    co_await app.updateSettings(settings);
    // Switching off releases a pending lock.
    if (!on && lock) lock->clearLock();
}

void SettingsScreen::lockNow() {
    if (LockController *lock = lockController()) lock->lockNow();
    if (!m_opts.embedded) closePage(this);
}

QCoro::Task<void> SettingsScreen::importItermTheme() {
    const auto t = AppLocalizations::of();
    // The message goes to the window even when the screen has gone meanwhile.
    QPointer<QWidget> messages(window());
    AppState &app = m_app;
    const auto report = [&messages](const QString &text) {
        if (messages) kit::Toast::show(messages, text);
    };
    try {
        const QString path = m_opts.pickItermFile
                                 ? m_opts.pickItermFile(this)
                                 : QFileDialog::getOpenFileName(this, t->themeImportIterm(), QString(),
                                                                QStringLiteral("iTerm colors (*.itermcolors *.xml)"));
        if (path.isEmpty()) co_return;
        const QString text = readUtf8File(path);
        const ShellTheme theme = ItermThemeParser::parse(text, themeNameWithoutExtension(QFileInfo(path).fileName()));
        co_await app.importCustomTheme(QStringLiteral("imported_") + QUuid::createUuid().toString(QUuid::WithoutBraces),
                                       theme);
        report(t->themeImportItermOk(theme.name));
    } catch (const ItermThemeParseException &error) {
        report(t->themeImportItermError(error.text()));
    } catch (const std::exception &error) {
        report(t->themeImportItermError(QString::fromUtf8(error.what())));
    }
}

void SettingsScreen::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // The window's registry is reachable only once the screen sits in it.
    guardedRun(kComponent, "local terminal", [this] { addLocalTerminalSection(); });
}

void SettingsScreen::changeEvent(QEvent *event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) requestRebuild();
}

}  // namespace qo
