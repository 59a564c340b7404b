#include "screens/home/home_screen.h"

#include "core/log.h"
#include "screens/screen_guard.h"
#include "l10n/app_localizations.h"
#include "screens/home/desktop_home_screen.h"
#include "screens/home/fleet_card.h"
#include "screens/home/home_helpers.h"
#include "screens/monitor/monitor_pages.h"
#include "screens/screen_parts.h"
#include "services/monitor/fleet_service.h"
#include "widgets/wrap_layout.h"
#include "services/app/app_state.h"
#include "widgets/connection_list.h"
#include "widgets/kit/app_palette.h"
#include "widgets/kit/icons.h"
#include "widgets/kit/plain_text.h"

#include <QFontDatabase>
#include <QFrame>
#include <QHash>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QStyledItemDelegate>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <exception>

namespace qo {

namespace {

const QString kLog = QStringLiteral("home");

template <typename F>
void guarded(const char *what, F &&f) {
    guardedRun(kLog, what, std::forward<F>(f));
}

void logFailure(const char *what, const std::exception &error) {
    debugLog(kLog, QStringLiteral("%1 falló: %2").arg(QString::fromLatin1(what), QString::fromUtf8(error.what())));
}

void setTextColour(QWidget *widget, const QColor &colour) {
    QPalette p = widget->palette();
    p.setColor(QPalette::WindowText, colour);
    widget->setPalette(p);
}

// A centred, dimmed empty state: a large icon, a title and a hint below it.
QWidget *emptyState(const QString &iconName, const QString &title, const QString &hint, QWidget *parent) {
    const kit::UiColors &c = kit::uiColors();
    auto *box = new QWidget(parent);
    auto *column = new QVBoxLayout(box);
    column->addStretch(1);
    auto *icon = kit::plainLabel(box);
    icon->setAlignment(Qt::AlignCenter);
    icon->setPixmap(kit::icon(iconName, kit::withAlpha(c.onSurface, 0.3)).pixmap(56, 56));
    column->addWidget(icon);
    auto *titleLabel = kit::plainLabel(title, box);
    titleLabel->setObjectName(QStringLiteral("empty-title"));
    titleLabel->setAlignment(Qt::AlignCenter);
    titleLabel->setWordWrap(true);
    QFont titleFont = titleLabel->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.15);
    titleFont.setWeight(QFont::Medium);
    titleLabel->setFont(titleFont);
    setTextColour(titleLabel, kit::withAlpha(c.onSurface, 0.6));
    column->addWidget(titleLabel);
    auto *hintLabel = kit::plainLabel(hint, box);
    hintLabel->setObjectName(QStringLiteral("empty-hint"));
    hintLabel->setAlignment(Qt::AlignCenter);
    hintLabel->setWordWrap(true);
    setTextColour(hintLabel, c.onSurfaceDim);
    column->addWidget(hintLabel);
    column->addStretch(1);
    return box;
}

QCoro::Task<void> openConnection(QPointer<HomeConnectionsView> view, AppState *app, SSHConnection connection) {
    try {
        // The tab is added and selected at once; this completes when the attempt has ended, also
        // when it failed: the failure is written into the session's terminal, which then shows it.
        const std::shared_ptr<SSHSession> session = co_await app->openSession(std::move(connection));
        if (!view || !session) co_return;
        if (DesktopHomeScreen *home = DesktopHomeScreen::of(view)) home->openTerminalPage(false);
    } catch (const std::exception &error) {
        logFailure("abrir", error);
    }
}

QCoro::Task<void> duplicateAndEdit(QPointer<HomeConnectionsView> view, AppState *app, SSHConnection connection,
                                   QString name) {
    try {
        const SSHConnection copy = co_await duplicateConnection(*app, std::move(connection), std::move(name));
        if (!view) co_return;
        if (DesktopHomeScreen *home = DesktopHomeScreen::of(view)) home->openEditor(copy);
    } catch (const std::exception &error) {
        logFailure("duplicar", error);
    }
}

template <typename Task>
void runDetached(const char *what, Task &&make) {
    try {
        make();
    } catch (const std::exception &error) {
        logFailure(what, error);
    }
}

QCoro::Task<void> awaitLogged(QCoro::Task<void> task, const char *what) {
    try {
        co_await std::move(task);
    } catch (const std::exception &error) {
        logFailure(what, error);
    }
}

QColor stateColour(SessionState state) {
    const kit::UiColors &c = kit::uiColors();
    switch (state) {
    case SessionState::connected: return c.success;
    case SessionState::connecting: return c.warning;
    case SessionState::disconnected:
    case SessionState::error: return c.error;
    }
    return c.error;
}

constexpr int kSubtitleRole = Qt::UserRole + 1;
constexpr int kDotRole = Qt::UserRole + 2;     // QColor of the state dot; absent on the multiexec row
constexpr int kIconRole = Qt::UserRole + 3;    // icon name of a row without a dot

// Rows of the open sessions: a state dot, the label and a dimmed second line.
class SessionRowDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const override {
        return {option.rect.width(), 52};
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override {
        const kit::UiColors &c = kit::uiColors();
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const QRectF row = QRectF(option.rect).adjusted(2, 2, -2, -2);
        if (option.state & (QStyle::State_Selected | QStyle::State_MouseOver | QStyle::State_HasFocus)) {
            QPainterPath shape;
            shape.addRoundedRect(row, 8, 8);
            const bool strong = option.state & (QStyle::State_Selected | QStyle::State_HasFocus);
            painter->fillPath(shape, kit::withAlpha(c.onSurface, strong ? 0.08 : 0.04));
        }
        const QVariant dot = index.data(kDotRole);
        const int left = option.rect.left() + 14;
        if (dot.isValid()) {
            painter->setPen(Qt::NoPen);
            painter->setBrush(dot.value<QColor>());
            painter->drawEllipse(QPointF(left + 6, option.rect.center().y() + 0.5), 5, 5);
        } else {
            kit::icon(index.data(kIconRole).toString(), c.primary)
                .paint(painter, QRect(left - 2, option.rect.center().y() - 9, 18, 18));
        }
        const int textLeft = left + 26;
        const QRect textRect(textLeft, option.rect.top(), option.rect.right() - textLeft - 12, option.rect.height());
        QFont title = option.font;
        title.setWeight(QFont::Medium);
        const QString subtitle = index.data(kSubtitleRole).toString();
        painter->setFont(title);
        painter->setPen(c.onSurface);
        const QFontMetrics titleMetrics(title);
        const QString label =
            titleMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, textRect.width());
        if (subtitle.isEmpty()) {
            painter->drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft, label);
        } else {
            const int middle = option.rect.center().y();
            painter->drawText(QRect(textRect.left(), middle - titleMetrics.height() - 1, textRect.width(),
                                    titleMetrics.height()),
                              Qt::AlignLeft | Qt::AlignBottom, label);
            QFont small = option.font;
            small.setFamily(QFontDatabase::systemFont(QFontDatabase::FixedFont).family());
            small.setPointSizeF(option.font.pointSizeF() * 0.85);
            painter->setFont(small);
            painter->setPen(c.onSurfaceDim);
            const QFontMetrics smallMetrics(small);
            painter->drawText(QRect(textRect.left(), middle + 2, textRect.width(), smallMetrics.height()),
                              Qt::AlignLeft | Qt::AlignTop,
                              smallMetrics.elidedText(subtitle, Qt::ElideMiddle, textRect.width()));
        }
        painter->restore();
    }
};

}  // namespace

QString sessionListLabel(const SSHSession &session) {
    const SSHConnection &c = session.connection;
    return c.name.isEmpty() ? c.username + QLatin1Char('@') + c.host : c.name;
}

QList<ToolCatalogueEntry> recentToolEntries(const QList<ToolId> &recent, const QList<ToolCatalogueEntry> &catalogue) {
    QHash<int, qsizetype> byId;
    for (qsizetype i = 0; i < catalogue.size(); ++i) byId.insert(static_cast<int>(catalogue.at(i).id), i);
    QList<ToolCatalogueEntry> out;
    for (ToolId id : recent) {
        const auto it = byId.constFind(static_cast<int>(id));
        if (it != byId.cend()) out << catalogue.at(*it);
    }
    return out;
}

// ---- recent tools ----

RecentToolsSection::RecentToolsSection(AppState &appState, ToolCatalogue catalogue, QWidget *parent)
    : QWidget(parent), m_app(appState), m_catalogue(std::move(catalogue)) {
    setObjectName(QStringLiteral("recent-tools"));
    const auto texts = AppLocalizations::of();
    const kit::UiColors &c = kit::uiColors();
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 10, 16, 10);
    auto *header = kit::plainLabel(texts->macHomeRecentToolsHeader().toUpper(), this);
    header->setObjectName(QStringLiteral("recent-tools-header"));
    QFont headerFont = header->font();
    headerFont.setPointSizeF(headerFont.pointSizeF() * 0.8);
    headerFont.setBold(true);
    header->setFont(headerFont);
    setTextColour(header, c.onSurfaceDim);
    column->addWidget(header);

    auto *stackHolder = new QWidget(this);
    auto *stack = new QStackedLayout(stackHolder);
    m_cards = new QListWidget(stackHolder);
    m_cards->setObjectName(QStringLiteral("recent-tools-cards"));
    m_cards->setAccessibleName(texts->macHomeRecentToolsHeader());
    m_cards->setViewMode(QListView::IconMode);
    m_cards->setFlow(QListView::LeftToRight);
    m_cards->setWrapping(true);
    m_cards->setResizeMode(QListView::Adjust);
    m_cards->setMovement(QListView::Static);
    m_cards->setGridSize({144, 92});
    m_cards->setIconSize({28, 28});
    m_cards->setSpacing(6);
    m_cards->setWordWrap(true);
    m_cards->setTextElideMode(Qt::ElideNone);
    m_cards->setFrameShape(QFrame::NoFrame);
    stack->addWidget(m_cards);

    m_empty = new QWidget(stackHolder);
    m_empty->setObjectName(QStringLiteral("recent-tools-empty"));
    auto *emptyColumn = new QVBoxLayout(m_empty);
    emptyColumn->addStretch(1);
    auto *icon = kit::plainLabel(m_empty);
    icon->setAlignment(Qt::AlignCenter);
    icon->setPixmap(kit::icon(QStringLiteral("history"), kit::withAlpha(c.onSurface, 0.25)).pixmap(36, 36));
    emptyColumn->addWidget(icon);
    auto *hint = kit::plainLabel(texts->macHomeRecentToolsEmpty(), m_empty);
    hint->setObjectName(QStringLiteral("recent-tools-empty-text"));
    hint->setAlignment(Qt::AlignCenter);
    hint->setWordWrap(true);
    QFont hintFont = hint->font();
    hintFont.setPointSizeF(hintFont.pointSizeF() * 0.9);
    hint->setFont(hintFont);
    setTextColour(hint, c.onSurfaceDim);
    emptyColumn->addWidget(hint);
    emptyColumn->addStretch(1);
    stack->addWidget(m_empty);
    column->addWidget(stackHolder, 1);

    connect(m_cards, &QListWidget::itemActivated, this,
            [this](QListWidgetItem *item) { guarded("herramienta", [&] { openAt(m_cards->row(item)); }); });
    if (!m_cards->style()->styleHint(QStyle::SH_ItemView_ActivateItemOnSingleClick, nullptr, m_cards)) {
        connect(m_cards, &QListWidget::itemClicked, this,
                [this](QListWidgetItem *item) { guarded("herramienta", [&] { openAt(m_cards->row(item)); }); });
    }
    connect(&m_app, &AppState::changed, this, [this] { guarded("herramientas", [&] { refresh(); }); });
    refresh();
}

bool RecentToolsSection::isEmptyStateShown() const { return m_shown.isEmpty(); }

void RecentToolsSection::refresh() {
    const QList<ToolCatalogueEntry> catalogue = m_catalogue ? m_catalogue() : QList<ToolCatalogueEntry>{};
    QList<ToolCatalogueEntry> entries = recentToolEntries(m_app.recentTools(), catalogue);
    QList<ToolId> ids;
    for (const auto &e : entries) ids << e.id;
    auto *stack = static_cast<QStackedLayout *>(m_cards->parentWidget()->layout());
    stack->setCurrentWidget(entries.isEmpty() ? m_empty : static_cast<QWidget *>(m_cards));
    if (ids == m_shown && !m_entries.isEmpty()) {
        m_entries = std::move(entries);
        return;
    }
    m_entries = std::move(entries);
    m_shown = ids;
    m_cards->clear();
    const kit::UiColors &c = kit::uiColors();
    for (const auto &entry : std::as_const(m_entries)) {
        auto *item = new QListWidgetItem(kit::icon(entry.iconName, c.primary), entry.title, m_cards);
        item->setTextAlignment(Qt::AlignHCenter | Qt::AlignTop);
        item->setToolTip(kit::plainToolTip(entry.title));
    }
}

void RecentToolsSection::openAt(int row) {
    if (row < 0 || row >= m_entries.size()) return;
    const ToolCatalogueEntry entry = m_entries.at(row);
    if (entry.open) entry.open(this);
    runDetached("herramienta reciente", [&] { awaitLogged(m_app.recordToolAccess(entry.id), "herramienta reciente"); });
}

// ---- saved connections ----

HomeConnectionsView::HomeConnectionsView(AppState &appState, ToolCatalogue catalogue, FleetService *fleet,
                                         QWidget *parent)
    : QWidget(parent), m_app(appState), m_fleet(fleet) {
    setObjectName(QStringLiteral("home-connections"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_list = new ConnectionListView(this);
    column->addWidget(m_list, 1);
    auto *line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFixedHeight(1);
    setTextColour(line, kit::uiColors().divider);
    column->addWidget(line);
    m_tools = new RecentToolsSection(appState, std::move(catalogue), this);
    column->addWidget(m_tools, 1);
    setFocusProxy(m_list);

    connect(m_list, &ConnectionListView::openRequested, this,
            [this](const SSHConnection &c) { guarded("abrir", [&] { open(c); }); });
    connect(m_list, &ConnectionListView::editRequested, this,
            [this](const SSHConnection &c) { guarded("editar", [&] { edit(c); }); });
    connect(m_list, &ConnectionListView::duplicateRequested, this,
            [this](const SSHConnection &c) { guarded("duplicar", [&] { duplicate(c); }); });
    connect(m_list, &ConnectionListView::deleteConfirmed, this,
            [this](const SSHConnection &c) { guarded("borrar", [&] { remove(c); }); });
    connect(m_list, &ConnectionListView::toggleGroupRequested, this, [this](const QString &key) {
        runDetached("grupo", [&] { awaitLogged(m_app.toggleConnectionGroup(key), "grupo"); });
    });
    connect(&m_app, &AppState::changed, this, [this] { guarded("lista", [&] { refresh(); }); });
    connect(m_list, &ConnectionListView::monitorRequested, this,
            [this](const QString &id) { guarded("monitor", [&] { openMonitor(id); }); });
    if (m_fleet) {
        connect(m_fleet, &FleetService::changed, this, [this] { guarded("flota", [&] { refreshFleetMetrics(); }); });
    }
    refresh();
    refreshFleetMetrics();
}

void HomeConnectionsView::refreshFleetMetrics() {
    QHash<QString, RowMetricsData> metrics;
    if (m_fleet) {
        const auto texts = AppLocalizations::of();
        for (const FleetHostPtr &host : m_fleet->hosts()) metrics.insert(host->connection.id, rowMetricsFor(*texts, *host));
    }
    m_list->setFleetMetrics(metrics);
}

void HomeConnectionsView::openMonitor(const QString &connectionId) {
    if (!m_fleet) return;
    FleetHostPtr host = m_fleet->hostFor(connectionId);
    if (!host) return;
    launchGuarded(openFleetMonitor(this, host, m_fleet), QStringLiteral("home"));
}

void HomeConnectionsView::refresh() {
    // AppState notifies for every session state change too; the rows are rebuilt only when the
    // saved data they show changed.
    if (m_app.connections() != m_shownConnections) {
        m_shownConnections = m_app.connections();
        m_list->setConnections(m_shownConnections);
    }
    if (m_app.settings().collapsedGroups != m_shownCollapsed) {
        m_shownCollapsed = m_app.settings().collapsedGroups;
        m_list->setCollapsedGroups(m_shownCollapsed);
    }
    QList<QPair<QString, SessionState>> sessions;
    for (const auto &s : m_app.sessions()) sessions.append({s->connection.id, s->state});
    m_list->setOpenSessions(sessions);
}

void HomeConnectionsView::open(const SSHConnection &connection) {
    openConnection(QPointer<HomeConnectionsView>(this), &m_app, connection);
}

void HomeConnectionsView::edit(const SSHConnection &connection) {
    if (DesktopHomeScreen *home = DesktopHomeScreen::of(this)) home->openEditor(connection);
}

void HomeConnectionsView::duplicate(const SSHConnection &connection) {
    duplicateAndEdit(QPointer<HomeConnectionsView>(this), &m_app, connection,
                     AppLocalizations::of()->connectionCopyName(connection.name));
}

void HomeConnectionsView::remove(const SSHConnection &connection) {
    // The list asked already. Sessions of the connection stay open.
    awaitLogged(m_app.deleteConnection(connection.id), "borrar");
}

// ---- active sessions ----

ActiveSessionsPanel::ActiveSessionsPanel(AppState &appState, QWidget *parent) : QWidget(parent), m_app(appState) {
    setObjectName(QStringLiteral("active-sessions"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("active-sessions-list"));
    m_list->setAccessibleName(AppLocalizations::of()->menuActiveSessions());
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setItemDelegate(new SessionRowDelegate(m_list));
    m_list->setMouseTracking(true);
    m_list->viewport()->setAttribute(Qt::WA_Hover);
    column->addWidget(m_list);
    setFocusProxy(m_list);
    const auto activate = [this](QListWidgetItem *item) {
        guarded("sesión", [&] {
            const int row = m_list->row(item);
            if (row >= static_cast<int>(m_app.sessions().size())) {
                openMultiexec();
            } else {
                choose(row);
            }
        });
    };
    connect(m_list, &QListWidget::itemActivated, this, activate);
    // Styles that activate on a single click already did so above.
    if (!m_list->style()->styleHint(QStyle::SH_ItemView_ActivateItemOnSingleClick, nullptr, m_list)) {
        connect(m_list, &QListWidget::itemClicked, this, activate);
    }
    connect(&m_app, &AppState::changed, this, [this] { guarded("sesiones", [&] { refresh(); }); });
    refresh();
}

void ActiveSessionsPanel::refresh() {
    QStringList signature;
    for (const auto &s : m_app.sessions()) {
        signature << s->id + QLatin1Char('|') + QString::number(static_cast<int>(s->state)) + QLatin1Char('|') +
                         sessionListLabel(*s) + QLatin1Char('|') + s->workingDirectory.value().value_or(QString());
    }
    if (signature == m_signature && m_list->count() > 0) return;
    m_signature = signature;
    m_folderWatch.clear();
    for (const auto &s : m_app.sessions()) {
        m_folderWatch.push_back(s->workingDirectory.subscribe([this](const std::optional<QString> &) {
            // Redrawn after the change has been told to everyone.
            if (m_refreshQueued) return;
            m_refreshQueued = true;
            QMetaObject::invokeMethod(
                this,
                [this] {
                    m_refreshQueued = false;
                    guarded("sesiones", [&] { refresh(); });
                },
                Qt::QueuedConnection);
        }));
    }
    const int current = m_list->currentRow();
    m_list->clear();
    for (const auto &s : m_app.sessions()) {
        auto *item = new QListWidgetItem(sessionListLabel(*s), m_list);
        const QString address =
            QStringLiteral("%1@%2:%3").arg(s->connection.username, s->connection.host).arg(s->connection.port);
        item->setData(kSubtitleRole, s->workingDirectory.value().value_or(address));
        item->setData(kDotRole, stateColour(s->state));
        item->setToolTip(kit::plainToolTip(address));
    }
    // The multiexec entry is always there and always enabled.
    auto *multiexec = new QListWidgetItem(AppLocalizations::of()->multiexecButtonLabel(), m_list);
    multiexec->setData(kIconRole, QStringLiteral("dynamic_feed"));
    if (current >= 0 && current < m_list->count()) m_list->setCurrentRow(current);
}

void ActiveSessionsPanel::choose(int tabIndex) {
    m_app.setActiveTab(tabIndex);
    if (DesktopHomeScreen *home = DesktopHomeScreen::of(this)) home->openTerminalPage(false);
}

void ActiveSessionsPanel::openMultiexec() {
    if (DesktopHomeScreen *home = DesktopHomeScreen::of(this)) home->openTerminalPage(true);
}

// ---- fleet ----

FleetPanel::FleetPanel(FleetService *fleet, MetricsAlerts *alerts, QWidget *parent)
    : QWidget(parent), m_fleet(fleet), m_alerts(alerts) {
    setObjectName(QStringLiteral("fleet-panel"));
    const auto texts = AppLocalizations::of();
    m_stack = new QStackedLayout(this);
    m_empty = emptyState(QStringLiteral("monitor_heart"), texts->fleetEmpty(), texts->fleetEmptyHint(), this);
    m_stack->addWidget(m_empty);
    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("fleet-cards"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_flowHost = new QWidget;
    m_flow = new WrapLayout(12, 12, m_flowHost);
    m_flow->setContentsMargins(16, 16, 16, 16);
    scroll->setWidget(m_flowHost);
    m_stack->addWidget(scroll);
    if (m_fleet) connect(m_fleet, &FleetService::changed, this, [this] { guarded("flota", [&] { refresh(); }); });
    refresh();
}

bool FleetPanel::isEmptyStateShown() const { return m_stack->currentWidget() == m_empty; }

QList<FleetCard *> FleetPanel::cards() const {
    QList<FleetCard *> out;
    for (int i = 0; i < m_flow->count(); ++i) {
        if (auto *card = qobject_cast<FleetCard *>(m_flow->itemAt(i)->widget())) out << card;
    }
    return out;
}

void FleetPanel::refresh() {
    const QList<FleetHostPtr> hosts = m_fleet ? m_fleet->hosts() : QList<FleetHostPtr>{};
    if (hosts.isEmpty()) {
        m_stack->setCurrentWidget(m_empty);
    } else {
        m_stack->setCurrentIndex(1);
    }
    // Cards stay per host: a host that left loses its card, a new one gets one, the rest are read again.
    QHash<QString, FleetCard *> kept;
    while (m_flow->count() > 0) delete m_flow->takeAt(0);
    for (const FleetHostPtr &host : hosts) {
        const QString id = host->connection.id;
        FleetCard *card = m_cards.take(id);
        if (card && card->host() != host) {
            delete card;
            card = nullptr;
        }
        if (card) {
            card->refresh();
        } else {
            QPointer<FleetPanel> self(this);
            FleetCard::Actions actions;
            actions.onTap = [self, host] {
                if (self) launchGuarded(openFleetMonitor(self, host, self->m_fleet), QStringLiteral("fleet"));
            };
            actions.onConnect = [self, id] {
                if (self && self->m_fleet) launchGuarded(self->m_fleet->resumeHost(id), QStringLiteral("fleet"));
            };
            actions.onDisconnect = [self, id] {
                if (self && self->m_fleet) launchGuarded(self->m_fleet->pauseHost(id), QStringLiteral("fleet"));
            };
            card = new FleetCard(host, std::move(actions), m_alerts, QSet<AlertMetric>{}, m_flowHost);
        }
        m_flow->addWidget(card);
        card->show();
        kept.insert(id, card);
    }
    qDeleteAll(m_cards);
    m_cards = kept;
}

}  // namespace qo
