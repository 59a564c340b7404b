#include "screens/multiexec/multitail_screen.h"

#include "l10n/app_localizations.h"
#include "screens/files/sftp_browser_screen.h"
#include "screens/list_parts.h"
#include "screens/screen_guard.h"
#include "screens/screen_parts.h"
#include "services/app/app_state.h"
#include "services/multitail/multitail_controller.h"
#include "services/session/ssh_session.h"
#include "widgets/kit/app_palette.h"
#include "widgets/kit/icons.h"
#include "widgets/kit/modal.h"
#include "widgets/kit/plain_text.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

namespace qo {

namespace {

const QString kComponent = QStringLiteral("MultitailScreen");

QFont monoFont(int pixelSize) {
    QFont f = monospaceFont();
    f.setPixelSize(pixelSize);
    return f;
}

// One compact row of the add-log sheet: an icon and a text; a click answers the sheet with `value`.
QPushButton *sheetRow(const QString &iconName, const QString &text, bool mono) {
    auto *row = new QPushButton(kit::icon(iconName), text);
    row->setFlat(true);
    row->setAutoDefault(false);
    row->setStyleSheet(QStringLiteral("text-align: left; padding: 4px 8px;"));
    if (mono) row->setFont(monoFont(12));
    return row;
}

}  // namespace

const QStringList &multitailPresetPaths() {
    static const QStringList paths = {
        QStringLiteral("/var/log/syslog"),
        QStringLiteral("/var/log/auth.log"),
        QStringLiteral("/var/log/messages"),
        QStringLiteral("/var/log/kern.log"),
        QStringLiteral("/var/log/dmesg"),
        QStringLiteral("/var/log/nginx/access.log"),
        QStringLiteral("/var/log/nginx/error.log"),
        QStringLiteral("/var/log/apache2/access.log"),
        QStringLiteral("/var/log/apache2/error.log"),
    };
    return paths;
}

QCoro::Task<std::optional<QString>> showAddLogSheet(QWidget *context, QStringList presets, QStringList remembered) {
    auto answer = std::make_shared<std::optional<QString>>();
    auto build = [answer, presets, remembered](kit::ModalDialog *dialog) -> QWidget * {
        const auto t = AppLocalizations::of();
        dialog->setObjectName(QStringLiteral("multitail-add-sheet"));
        dialog->setWindowTitle(t->multitailAddLog());
        auto choose = [answer, dialog](const QString &value) {
            *answer = value;
            dialog->done(1);
        };
        QVBoxLayout *column = nullptr;
        QWidget *content = scrollingColumn(&column, {16, 12, 16, 16}, 4);
        content->setMinimumSize(420, 360);

        auto *fieldRow = new QHBoxLayout;
        auto *field = formLineEdit(QStringLiteral("/var/log/syslog"));
        field->setObjectName(QStringLiteral("multitail-path"));
        field->setAccessibleName(t->multitailManualPath());
        field->setFont(monoFont(12));
        QObject::connect(field, &QLineEdit::returnPressed, dialog, [choose, field] { choose(field->text()); });
        auto *fieldBox = new FormField(t->multitailManualPath(), field);
        fieldRow->addWidget(fieldBox, 1);
        auto *add = iconButton(kit::icon(u"add"), t->multitailAddLog(), "multitail-path-add");
        QObject::connect(add, &QToolButton::clicked, dialog, [choose, field] { choose(field->text()); });
        fieldRow->addWidget(add, 0, Qt::AlignBottom);
        column->addLayout(fieldRow);
        column->addWidget(dividerLine());

        auto *sftp = sheetRow(QStringLiteral("folder"), t->multitailFromSftp(), false);
        sftp->setObjectName(QStringLiteral("multitail-from-sftp"));
        QObject::connect(sftp, &QPushButton::clicked, dialog, [choose] { choose(kMultitailSftpMarker); });
        column->addWidget(sftp);
        column->addWidget(dividerLine());

        if (!remembered.isEmpty()) {
            column->addWidget(sectionLabel(t->recentPaths()));
            for (const QString &path : remembered) {
                auto *row = sheetRow(QStringLiteral("history"), path, true);
                row->setObjectName(QStringLiteral("multitail-recent"));
                QObject::connect(row, &QPushButton::clicked, dialog, [choose, path] { choose(path); });
                column->addWidget(row);
            }
            column->addWidget(dividerLine());
        }
        column->addWidget(sectionLabel(t->multitailPresets()));
        for (const QString &path : presets) {
            auto *row = sheetRow(QStringLiteral("description"), path, true);
            row->setObjectName(QStringLiteral("multitail-preset"));
            QObject::connect(row, &QPushButton::clicked, dialog, [choose, path] { choose(path); });
            column->addWidget(row);
        }
        column->addStretch(1);
        QTimer::singleShot(0, field, [field] { field->setFocus(); });
        return content;
    };
    kit::AdaptiveSheetOptions options;
    options.isDesktop = false;
    options.isScrollControlled = true;
    auto showing = kit::showAdaptiveSheetOrDialog(context, std::move(build), options);
    const std::optional<int> code = co_await std::move(showing);
    if (!code || *code == 0) co_return std::nullopt;
    co_return *answer;
}

// --- LogLinesModel

LogLinesModel::LogLinesModel(LogPaneController *pane, QObject *parent) : QAbstractListModel(parent), m_pane(pane) {
    reload();
}

int LogLinesModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(m_lines.size()); }

QVariant LogLinesModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() >= m_lines.size()) return {};
    const LogLine &line = m_lines.at(index.row());
    switch (role) {
        case Qt::DisplayRole:
            return line.text;
        case Qt::ForegroundRole: {
            const kit::UiColors &c = kit::uiColors();
            if (m_highlight && line.severity == LogSeverity::error) return c.error;
            if (m_highlight && line.severity == LogSeverity::warn) return c.warning;
            return kit::withAlpha(QColor(Qt::white), 0.7);
        }
        default:
            return {};
    }
}

void LogLinesModel::reload() {
    beginResetModel();
    m_lines = m_pane ? m_pane->visible() : QList<LogLine>();
    m_highlight = m_pane ? m_pane->highlight() : true;
    endResetModel();
}

// --- LogPaneView

LogPaneView::LogPaneView(LogPaneController *pane, std::function<void()> onClose, QWidget *parent)
    : QWidget(parent), m_pane(pane), m_onClose(std::move(onClose)) {
    const auto t = AppLocalizations::of();
    const kit::UiColors &c = kit::uiColors();
    setObjectName(QStringLiteral("multitail-pane"));
    setAccessibleName(pane->path());
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(dividerLine());

    auto *header = new QWidget;
    header->setObjectName(QStringLiteral("multitail-pane-header"));
    header->setAutoFillBackground(true);
    QPalette hp = header->palette();
    hp.setColor(QPalette::Window, c.surfaceHigh);
    header->setPalette(hp);
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(8, 0, 2, 0);
    row->setSpacing(0);
    m_path = new ElidedLabel(pane->path());
    m_path->setObjectName(QStringLiteral("multitail-pane-path"));
    m_path->setFont(monoFont(12));
    m_path->setToolTip(kit::plainToolTip(pane->path()));
    row->addWidget(m_path, 1);
    m_restartButton = iconButton(kit::icon(u"replay"), t->multitailRestart(), "multitail-restart");
    connect(m_restartButton, &QToolButton::clicked, this, [this] {
        guardedRun(kComponent, "restart", [&] {
            if (m_pane) m_pane->restart();
        });
    });
    row->addWidget(m_restartButton);
    m_filterButton = iconButton(kit::icon(u"search"), t->multitailFilter(), "multitail-filter");
    connect(m_filterButton, &QToolButton::clicked, this,
            [this] { guardedRun(kComponent, "filter", [&] { toggleFilterField(); }); });
    row->addWidget(m_filterButton);
    m_highlightButton = iconButton(kit::icon(u"format_color_text"), t->multitailHighlight(), "multitail-highlight");
    connect(m_highlightButton, &QToolButton::clicked, this, [this] {
        guardedRun(kComponent, "highlight", [&] {
            if (m_pane) m_pane->toggleHighlight();
        });
    });
    row->addWidget(m_highlightButton);
    m_pauseButton = iconButton(kit::icon(u"pause"), t->multitailPause(), "multitail-pause");
    connect(m_pauseButton, &QToolButton::clicked, this, [this] {
        guardedRun(kComponent, "pause", [&] {
            if (m_pane) m_pane->togglePause();
        });
    });
    row->addWidget(m_pauseButton);
    auto *clear = iconButton(kit::icon(u"cleaning_services"), t->multitailClear(), "multitail-clear");
    connect(clear, &QToolButton::clicked, this, [this] {
        guardedRun(kComponent, "clear", [&] {
            if (m_pane) m_pane->clearLines();
        });
    });
    row->addWidget(clear);
    auto *close = iconButton(kit::icon(u"close"), t->multitailClosePane(), "multitail-close");
    connect(close, &QToolButton::clicked, this, [this] {
        guardedRun(kComponent, "close", [&] {
            if (m_onClose) m_onClose();
        });
    });
    row->addWidget(close);
    column->addWidget(header);

    m_filter = formLineEdit(t->multitailFilter());
    m_filter->setObjectName(QStringLiteral("multitail-filter-field"));
    m_filter->setAccessibleName(t->multitailFilter());
    m_filter->setText(pane->filter());
    m_filter->hide();
    connect(m_filter, &QLineEdit::textChanged, this, [this](const QString &text) {
        guardedRun(kComponent, "filter text", [&] {
            if (m_pane) m_pane->setFilter(text);
        });
    });
    column->addWidget(m_filter);

    m_model = new LogLinesModel(pane, this);
    m_list = new QListView;
    m_list->setObjectName(QStringLiteral("multitail-lines"));
    m_list->setAccessibleName(pane->path());
    m_list->setModel(m_model);
    m_list->setUniformItemSizes(true);
    m_list->setFont(monoFont(11));
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    QPalette lp = m_list->palette();
    lp.setColor(QPalette::Base, QColor(Qt::black));
    lp.setColor(QPalette::Text, kit::withAlpha(QColor(Qt::white), 0.7));
    m_list->setPalette(lp);
    column->addWidget(m_list, 1);

    connect(pane, &LogPaneController::changed, this,
            [this] { guardedRun(kComponent, "pane changed", [&] { onPaneChanged(); }); });
    updateHeader();
}

LogPaneView::~LogPaneView() = default;

void LogPaneView::toggleFilterField() {
    m_filterShown = !m_filterShown;
    m_filter->setVisible(m_filterShown);
    if (m_filterShown) m_filter->setFocus();
    updateHeader();
}

void LogPaneView::updateHeader() {
    const auto t = AppLocalizations::of();
    if (!m_pane) return;
    m_filterButton->setIcon(kit::icon(m_filterShown ? u"search_off" : u"search"));
    m_highlightButton->setIcon(kit::icon(m_pane->highlight() ? u"format_color_text" : u"format_color_reset"));
    const bool paused = m_pane->paused();
    m_pauseButton->setIcon(kit::icon(paused ? u"play_arrow" : u"pause"));
    const QString pauseTip = paused ? t->multitailResume() : t->multitailPause();
    m_pauseButton->setToolTip(pauseTip);
    m_pauseButton->setAccessibleName(pauseTip);
    m_restartButton->setVisible(m_pane->isStopped());
}

void LogPaneView::onPaneChanged() {
    if (!m_pane) return;
    m_model->reload();
    updateHeader();
    // Follow the end of the log, but leave a paused pane where the user scrolled to.
    if (m_pane->paused() || m_scrollScheduled) return;
    m_scrollScheduled = true;
    QPointer<LogPaneView> self = this;
    QTimer::singleShot(0, this, [self] {
        if (!self) return;
        self->m_scrollScheduled = false;
        if (self->m_pane && !self->m_pane->paused()) self->m_list->scrollToBottom();
    });
}

// --- MultitailScreen

MultitailScreen::MultitailScreen(AppState &app, bool embedded, MultitailScreenOptions options, QWidget *parent)
    : QWidget(parent), m_app(app), m_embedded(embedded), m_options(std::move(options)) {
    const auto t = AppLocalizations::of();
    setObjectName(QStringLiteral("multitail-screen"));
    m_addButton = iconButton(kit::icon(u"add"), t->multitailAddLog(), "multitail-add");
    connect(m_addButton, &QToolButton::clicked, this, [this] { launchGuarded(showAddSheet(), kComponent); });

    m_body = new QWidget;
    m_bodyLayout = new QVBoxLayout(m_body);
    m_bodyLayout->setContentsMargins(0, 0, 0, 0);
    m_bodyLayout->setSpacing(0);
    m_noSession = kit::plainLabel(t->multitailNoSession());
    m_noSession->setAlignment(Qt::AlignCenter);
    m_noSession->setObjectName(QStringLiteral("multitail-no-session"));
    auto *emptyButton = new QPushButton(kit::icon(u"add"), t->multitailAddLog());
    emptyButton->setObjectName(QStringLiteral("multitail-empty-add"));
    emptyButton->setFlat(true);
    connect(emptyButton, &QPushButton::clicked, this, [this] { launchGuarded(showAddSheet(), kComponent); });
    m_empty = new QWidget;
    auto *emptyLayout = new QVBoxLayout(m_empty);
    emptyLayout->addStretch(1);
    emptyLayout->addWidget(emptyButton, 0, Qt::AlignHCenter);
    emptyLayout->addStretch(1);
    m_bodyLayout->addWidget(m_noSession, 1);
    m_bodyLayout->addWidget(m_empty, 1);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    if (m_embedded) {
        auto *titleRow = new QWidget;
        titleRow->setFixedHeight(38);
        auto *row = new QHBoxLayout(titleRow);
        row->setContentsMargins(12, 0, 4, 0);
        auto *title = sectionLabel(t->multitailTitle());
        title->setObjectName(QStringLiteral("multitail-title"));
        row->addWidget(title, 1);
        row->addWidget(m_addButton);
        column->addWidget(titleRow);
        column->addWidget(dividerLine());
        column->addWidget(m_body, 1);
    } else {
        column->addWidget(pageFrame(t->multitailTitle(), m_body, {m_addButton}), 1);
    }

    connect(&m_app, &AppState::changed, this, [this] { guardedRun(kComponent, "app changed", [&] { rebuild(); }); });
    rebuild();
}

void MultitailScreen::watchController() {
    MultitailController *controller = m_app.multitailController();
    if (controller == m_watched) return;
    if (m_watched) disconnect(m_watched, nullptr, this, nullptr);
    m_watched = controller;
    if (controller) {
        connect(controller, &MultitailController::changed, this,
                [this] { guardedRun(kComponent, "panes changed", [&] { rebuild(); }); });
    }
}

QList<LogPaneView *> MultitailScreen::paneViews() const {
    QList<LogPaneView *> views;
    if (!m_watched) return views;
    for (LogPaneController *pane : m_watched->panes()) {
        if (LogPaneView *v = m_views.value(pane)) views << v;
    }
    return views;
}

void MultitailScreen::rebuild() {
    watchController();
    MultitailController *controller = m_watched;
    const QList<LogPaneController *> panes = controller ? controller->panes() : QList<LogPaneController *>();
    m_addButton->setVisible(controller != nullptr);
    m_noSession->setVisible(!controller);
    m_empty->setVisible(controller && panes.isEmpty());

    // Views of panes that are gone go; the others stay as they are, only their order follows.
    for (auto it = m_views.begin(); it != m_views.end();) {
        if (!panes.contains(it.key()) || !it.value()) {
            if (it.value()) it.value()->deleteLater();
            it = m_views.erase(it);
        } else {
            ++it;
        }
    }
    int position = 2;  // after the two placeholders
    for (LogPaneController *pane : panes) {
        QPointer<LogPaneView> &view = m_views[pane];
        if (!view) {
            QPointer<MultitailController> owner = controller;
            view = new LogPaneView(pane, [owner, pane] {
                if (owner) owner->removePane(pane);
            });
        }
        m_bodyLayout->removeWidget(view);
        m_bodyLayout->insertWidget(position++, view, 1);
    }
}

void MultitailScreen::addLog(const QString &path) {
    MultitailController *controller = m_app.multitailController();
    if (!controller) return;
    m_app.addMultitailLogPath(path);
    controller->addPane(path);
}

QCoro::Task<void> MultitailScreen::showAddSheet() {
    if (!m_app.multitailController()) co_return;
    QPointer<MultitailScreen> self = this;
    auto showing = showAddLogSheet(this, multitailPresetPaths(), m_app.multitailLogPaths());
    const std::optional<QString> chosen = co_await std::move(showing);
    if (!self || !chosen) co_return;
    if (*chosen == kMultitailSftpMarker) {
        self->openSftpPicker();
        co_return;
    }
    self->addLog(*chosen);
}

void MultitailScreen::openSftpPicker() {
    MultitailController *controller = m_app.multitailController();
    if (!controller) return;
    // The session whose client the panes run on; the active one when that is no tab any more.
    std::shared_ptr<SSHSession> session;
    for (const auto &s : m_app.sessions()) {
        if (s->client && s->client == controller->client()) session = s;
    }
    if (!session) session = m_app.activeSession();
    if (!session) return;
    QPointer<MultitailScreen> self = this;
    auto onPick = [self](const QString &path) {
        guardedRun(kComponent, "pick", [&] {
            if (self) self->addLog(path);
        });
    };
    QWidget *page = nullptr;
    if (m_options.sftpPicker) {
        page = m_options.sftpPicker(session->id, onPick);
    } else {
        SftpBrowserOptions options;
        options.embedded = false;
        options.followTerminal = false;
        options.editing = false;
        options.onPick = onPick;
        page = new SftpBrowserScreen(m_app, session->id, std::move(options));
    }
    if (page) pushPage(this, page);
}

}  // namespace qo
