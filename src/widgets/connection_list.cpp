#include "widgets/connection_list.h"

#include "core/log.h"
#include "l10n/app_localizations.h"
#include "utils/connection_grouping.h"
#include "utils/connection_search.h"
#include "widgets/connection_group_header.h"
#include "widgets/hoverable_row.h"
#include "widgets/kit/app_palette.h"
#include "widgets/kit/confirm_dialog.h"
#include "widgets/kit/icons.h"
#include "widgets/kit/plain_text.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QFontDatabase>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QStackedWidget>
#include <QToolTip>
#include <QVBoxLayout>

#include <exception>

namespace qo {

namespace {

constexpr int kItemHeight = 52;
constexpr int kActionSize = 28;
constexpr int kIconSize = 20;

// A stored colour tag (32-bit ARGB) as a colour.
QColor tagColour(qint64 value) { return QColor::fromRgba(static_cast<QRgb>(static_cast<quint32>(value))); }

QString address(const SSHConnection &c) { return QStringLiteral("%1@%2:%3").arg(c.username, c.host).arg(c.port); }

// The slots and coroutine continuations of this file never let an exception reach Qt.
template <typename F>
void guarded(const char *what, F &&f) {
    try {
        f();
    } catch (const std::exception &error) {
        debugLog(QStringLiteral("connection_list"),
                 QStringLiteral("%1 falló: %2").arg(QString::fromLatin1(what), QString::fromUtf8(error.what())));
    }
}

}  // namespace

ConnectionDot connectionDot(const QList<SessionState> &states) {
    if (states.isEmpty()) return ConnectionDot::none;
    if (states.contains(SessionState::connected)) return ConnectionDot::connected;
    if (states.contains(SessionState::connecting)) return ConnectionDot::connecting;
    return ConnectionDot::disconnected;
}

// ---- model ----

ConnectionListModel::ConnectionListModel(QObject *parent) : QAbstractListModel(parent) {}

void ConnectionListModel::rebuild(const QList<SSHConnection> &connections, const QSet<QString> &storedCollapsed,
                                  const QString &query, const QHash<QString, ConnectionDot> &dots,
                                  const QString &ungroupedLabel) {
    beginResetModel();
    m_connections = filterConnections(connections, query);
    m_matches = m_connections.size();
    m_dots = dots;
    m_rows.clear();
    m_rows.reserve(static_cast<size_t>(m_connections.size()) + 16);
    const QSet<QString> collapsed = collapsedDuringSearch(storedCollapsed, query);
    // The rows refer to the filtered list by position; ids identify a connection within it.
    QHash<QString, qsizetype> position;
    position.reserve(m_connections.size());
    for (qsizetype i = 0; i < m_connections.size(); ++i) position.insert(m_connections.at(i).id, i);
    bool previousIsItem = false;
    for (const ConnectionSection &section : groupConnections(m_connections)) {
        const QString key = section.key();
        const bool shut = section.showHeader && collapsed.contains(key);
        if (section.showHeader) {
            m_rows.push_back(Row{RowKind::header, key, section.group.value_or(ungroupedLabel),
                                 section.connections.size(), shut, false, -1});
            previousIsItem = false;
        }
        if (shut) continue;
        for (const SSHConnection &c : section.connections) {
            m_rows.push_back(Row{RowKind::item, key, {}, 0, false, previousIsItem, position.value(c.id, -1)});
            previousIsItem = true;
        }
    }
    endResetModel();
}

void ConnectionListModel::setDots(const QHash<QString, ConnectionDot> &dots) {
    m_dots = dots;
    if (!m_rows.empty()) Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, 0), {DotRole});
}

void ConnectionListModel::setFleetMetrics(const QHash<QString, RowMetricsData> &metrics) {
    QSet<QString> changed;
    for (auto it = metrics.cbegin(); it != metrics.cend(); ++it) {
        const auto old = m_fleet.constFind(it.key());
        if (old == m_fleet.cend() || !(*old == it.value())) changed.insert(it.key());
    }
    for (auto it = m_fleet.cbegin(); it != m_fleet.cend(); ++it) {
        if (!metrics.contains(it.key())) changed.insert(it.key());
    }
    m_fleet = metrics;
    if (changed.isEmpty()) return;
    // Only the rows of hosts whose figures changed repaint.
    for (int r = 0; r < rowCount(); ++r) {
        if (m_rows[size_t(r)].kind != RowKind::item || !changed.contains(connectionAt(r).id)) continue;
        Q_EMIT dataChanged(index(r, 0), index(r, 0), {RowMetricKeysRole});
    }
}

const RowMetricsData *ConnectionListModel::fleetMetricsFor(const QString &connectionId) const {
    const auto it = m_fleet.constFind(connectionId);
    return it == m_fleet.cend() ? nullptr : &*it;
}

int ConnectionListModel::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

const SSHConnection &ConnectionListModel::connectionAt(int row) const {
    return m_connections.at(m_rows[static_cast<size_t>(row)].connection);
}

QVariant ConnectionListModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const Row &row = m_rows[static_cast<size_t>(index.row())];
    const bool header = row.kind == RowKind::header;
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        if (header) return ConnectionGroupHeader{row.label, row.count, row.collapsed, true}.text();
        return connectionAt(index.row()).name;
    case KindRole: return static_cast<int>(row.kind);
    case KeyRole: return header ? ConnectionGroupHeader::keyFor(row.groupKey) : connectionAt(index.row()).id;
    case GroupKeyRole: return row.groupKey;
    case LabelRole: return header ? QVariant(row.label) : QVariant();
    case CountRole: return header ? QVariant(static_cast<qlonglong>(row.count)) : QVariant();
    case CollapsedRole: return row.collapsed;
    case DividerAboveRole: return row.dividerAbove;
    case DotRole:
        return header ? QVariant() : QVariant(static_cast<int>(m_dots.value(connectionAt(index.row()).id, ConnectionDot::none)));
    case AddressRole: return header ? QVariant() : QVariant(address(connectionAt(index.row())));
    case Qt::ToolTipRole: return header ? QVariant() : QVariant(kit::plainToolTip(address(connectionAt(index.row()))));
    case RowMetricKeysRole: {
        const RowMetricsData *m = header ? nullptr : fleetMetricsFor(connectionAt(index.row()).id);
        return m ? QVariant(rowMetricsKeys(*m)) : QVariant();
    }
    default: return {};
    }
}

// ---- delegate ----

ConnectionRowDelegate::ConnectionRowDelegate(QObject *parent) : QStyledItemDelegate(parent) {}

namespace {

constexpr int kMetricColumn = 48;
constexpr int kMetricGap = 8;
constexpr int kStatusLabelMax = 96;

int statusWidth(const RowMetricsData &m, bool compact, const QFont &font) {
    if (compact) return 12;
    QFont small = font;
    small.setPointSizeF(font.pointSizeF() * 0.8);
    // A little slack: eliding measures in fractions, the advance is rounded.
    return 12 + 4 + std::min(kStatusLabelMax, QFontMetrics(small).horizontalAdvance(m.stateLabel) + 3);
}

}  // namespace

QRect ConnectionRowDelegate::metricsRect(const QRect &row, const RowMetricsData *metrics) {
    if (!metrics) return {};
    const int width = statusWidth(*metrics, isCompact(row), QFont()) + kMetricGap +
                      int(metrics->columns.size()) * (kMetricColumn + kMetricGap);
    return {row.right() - 8 - width + 1, row.top() + 4, width, row.height() - 8};
}

QRect ConnectionRowDelegate::actionRect(const QRect &row, Action action, int metricsWidth) {
    // Edit, duplicate, delete from left to right at the row's right end (before the fleet metrics).
    const int fromRight = action == Action::remove ? 1 : action == Action::duplicate ? 2 : 3;
    const int x = row.right() - 8 - (metricsWidth > 0 ? metricsWidth + 8 : 0) - fromRight * kActionSize + 1;
    return {x, row.top() + (row.height() - kActionSize) / 2, kActionSize, kActionSize};
}

QString ConnectionRowDelegate::actionIcon(Action action) {
    switch (action) {
    case Action::edit: return QStringLiteral("edit");
    case Action::duplicate: return QStringLiteral("content_copy");
    case Action::remove: return QStringLiteral("delete_outline");
    }
    return {};
}

QString ConnectionRowDelegate::actionLabel(Action action) {
    const auto texts = AppLocalizations::of();
    switch (action) {
    case Action::edit: return texts->actionEdit();
    case Action::duplicate: return texts->actionDuplicate();
    case Action::remove: return texts->actionDelete();
    }
    return {};
}

QSize ConnectionRowDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const {
    const bool header = index.data(ConnectionListModel::KindRole).toInt() ==
                        static_cast<int>(ConnectionListModel::RowKind::header);
    return {option.rect.width(), header ? ConnectionGroupHeader{}.height() : kItemHeight};
}

void ConnectionRowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                  const QModelIndex &index) const {
    const auto *model = static_cast<const ConnectionListModel *>(index.model());
    const kit::UiColors &c = kit::uiColors();
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const bool focused = (option.state & QStyle::State_HasFocus) && (option.state & QStyle::State_Selected);
    if (model->kindAt(index.row()) == ConnectionListModel::RowKind::header) {
        if (focused) painter->fillRect(option.rect, kit::withAlpha(c.primary, 0.12));
        const ConnectionGroupHeader header{index.data(ConnectionListModel::LabelRole).toString(),
                                           index.data(ConnectionListModel::CountRole).toLongLong(),
                                           index.data(ConnectionListModel::CollapsedRole).toBool(), true};
        header.paint(painter, option.rect);
        painter->restore();
        return;
    }

    const SSHConnection &connection = model->connectionAt(index.row());
    const QRect row = option.rect.adjusted(4, 1, -4, -1);
    const bool hovered = option.state & QStyle::State_MouseOver;
    if (index.data(ConnectionListModel::DividerAboveRole).toBool()) {
        painter->setPen(QPen(kit::withAlpha(c.divider, 0.6), 0.5));
        painter->drawLine(QPointF(row.left() + 12, option.rect.top() + 0.25),
                          QPointF(row.right() - 12, option.rect.top() + 0.25));
    }
    QPainterPath shape;
    shape.addRoundedRect(QRectF(row), 8, 8);
    if (hovered) painter->fillPath(shape, kit::withAlpha(c.onSurface, 0.04));
    if (focused) painter->fillPath(shape, kit::withAlpha(c.primary, 0.12));
    if (connection.colorValue) {
        painter->save();
        painter->setClipPath(shape);
        painter->fillRect(QRect(row.left(), row.top(), 3, row.height()), tagColour(*connection.colorValue));
        painter->restore();
    }

    const QColor iconColour =
        connection.colorValue ? tagColour(*connection.colorValue) : kit::withAlpha(c.primary, 0.8);
    int x = row.left() + 14;
    kit::icon(connection.useKey ? QStringLiteral("key") : QStringLiteral("dns"), iconColour)
        .paint(painter, QRect(x, row.top() + (row.height() - kIconSize) / 2, kIconSize, kIconSize));
    x += kIconSize + 12;
    const RowMetricsData *metrics = model->fleetMetricsFor(connection.id);
    const QRect metricsArea = metricsRect(row, metrics);
    const int metricsWidth = metricsArea.width();
    const int right = hovered ? actionRect(row, Action::edit, metricsWidth).left() - 8
                              : (metrics ? metricsArea.left() - 8 : row.right() - 8);
    const int width = std::max(0, right - x);

    QFont nameFont = option.font;
    nameFont.setWeight(QFont::Medium);
    const QFontMetrics nameMetrics(nameFont);
    const auto dot = static_cast<ConnectionDot>(index.data(ConnectionListModel::DotRole).toInt());
    const int dotRoom = dot == ConnectionDot::none ? 0 : 14;
    const QString name = nameMetrics.elidedText(connection.name, Qt::ElideRight, std::max(0, width - dotRoom));
    const int nameTop = row.top() + 8;
    painter->setFont(nameFont);
    painter->setPen(c.onSurface);
    painter->drawText(QRect(x, nameTop, width, nameMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter, name);
    if (dot != ConnectionDot::none) {
        const QColor dotColour = dot == ConnectionDot::connected    ? c.success
                                 : dot == ConnectionDot::connecting ? c.warning
                                                                    : c.error;
        const int dx = x + nameMetrics.horizontalAdvance(name) + 6;
        painter->setPen(Qt::NoPen);
        painter->setBrush(dotColour);
        painter->drawEllipse(QPointF(dx + 3.5, nameTop + nameMetrics.height() / 2.0), 3.5, 3.5);
    }

    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSizeF(option.font.pointSizeF() * 0.85);
    const QFontMetrics monoMetrics(mono);
    painter->setFont(mono);
    painter->setPen(c.onSurfaceDim);
    painter->drawText(QRect(x, nameTop + nameMetrics.height() + 2, width, monoMetrics.height()),
                      Qt::AlignLeft | Qt::AlignVCenter, monoMetrics.elidedText(address(connection), Qt::ElideRight, width));

    if (hovered) {
        for (Action action : {Action::edit, Action::duplicate, Action::remove}) {
            const QRect r = actionRect(row, action, metricsWidth);
            kit::icon(actionIcon(action), c.onSurfaceDim).paint(painter, r.adjusted(5, 5, -5, -5));
        }
    }
    if (metrics) paintMetrics(painter, metricsArea, *metrics, isCompact(row), option.font);
    painter->restore();
}

void ConnectionRowDelegate::paintMetrics(QPainter *painter, const QRect &area, const RowMetricsData &m, bool compact,
                                         const QFont &font) {
    const kit::UiColors &c = kit::uiColors();
    const QColor stateColour = fleetStateColour(m.state);
    int x = area.left();
    const int middle = area.center().y();
    kit::icon(m.iconName, stateColour).paint(painter, QRect(x, middle - 6, 12, 12));
    x += 12;
    if (!compact) {
        // Measured with the same font as metricsRect, so the label gets exactly the room laid out for it.
        QFont small = QFont();
        small.setPointSizeF(small.pointSizeF() * 0.8);
        const QFontMetrics fm(small);
        const int w = statusWidth(m, false, QFont()) - 16;
        painter->setFont(small);
        painter->setPen(stateColour);
        painter->drawText(QRect(x + 4, middle - fm.height() / 2, w, fm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                          fm.elidedText(m.stateLabel, Qt::ElideRight, w));
        x += 4 + w;
    }
    x += kMetricGap;
    painter->save();
    // An earlier run's figures while the host reconnects.
    if (m.dimmed) painter->setOpacity(0.45);
    QFont label = font;
    label.setPointSizeF(font.pointSizeF() * 0.75);
    QFont value = font;
    value.setWeight(QFont::DemiBold);
    const QFontMetrics lm(label);
    const QFontMetrics vm(value);
    const int top = middle - (lm.height() + vm.height() + 5) / 2;
    const auto texts = AppLocalizations::of();
    for (const RowMetricColumn &col : m.columns) {
        const QColor colour = !col.value                                   ? kit::withAlpha(c.onSurface, 0.6)
                              : col.severity == MetricSeverity::critical ? c.error
                              : col.severity == MetricSeverity::warning  ? c.warning
                                                                         : c.onSurface;
        painter->setFont(label);
        painter->setPen(kit::withAlpha(c.onSurface, 0.6));
        painter->drawText(QRect(x, top, kMetricColumn, lm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                          rowMetricLabel(*texts, col.metric));
        painter->setFont(value);
        painter->setPen(colour);
        painter->drawText(QRect(x, top + lm.height(), kMetricColumn, vm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                          col.text);
        const QRectF bar(x, top + lm.height() + vm.height() + 2, kMetricColumn, 3);
        painter->setPen(Qt::NoPen);
        painter->setBrush(kit::withAlpha(c.onSurface, 0.1));
        painter->drawRoundedRect(bar, 1.5, 1.5);
        if (col.value && *col.value > 0) {
            painter->setBrush(colour);
            painter->drawRoundedRect(QRectF(bar.topLeft(), QSizeF(bar.width() * std::clamp(*col.value / 100.0, 0.0, 1.0),
                                                                 bar.height())),
                                     1.5, 1.5);
        }
        x += kMetricColumn + kMetricGap;
    }
    painter->restore();
}

bool ConnectionRowDelegate::helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                                      const QModelIndex &index) {
    if (event->type() == QEvent::ToolTip &&
        index.data(ConnectionListModel::KindRole).toInt() == static_cast<int>(ConnectionListModel::RowKind::item)) {
        const QRect row = option.rect.adjusted(4, 1, -4, -1);
        const auto *model = static_cast<const ConnectionListModel *>(index.model());
        const RowMetricsData *metrics = model->fleetMetricsFor(model->connectionAt(index.row()).id);
        const QRect metricsArea = metricsRect(row, metrics);
        if (metrics && metricsArea.contains(event->pos())) {
            // The status in words (the compact row shows only its icon); a failure text is shown as is.
            QToolTip::showText(event->globalPos(),
                               kit::plainToolTip(AppLocalizations::of()->monitorTitle() + QStringLiteral(" · ") +
                                                 metrics->statusText),
                               view);
            return true;
        }
        for (Action action : {Action::edit, Action::duplicate, Action::remove}) {
            if (actionRect(row, action, metricsArea.width()).contains(event->pos())) {
                QToolTip::showText(event->globalPos(), actionLabel(action), view);
                return true;
            }
        }
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

// ---- view ----

ConnectionListView::ConnectionListView(QWidget *parent)
    : QWidget(parent),
      m_search(new QLineEdit(this)),
      m_content(new QStackedWidget(this)),
      m_list(new QListView(this)),
      m_model(new ConnectionListModel(this)),
      m_emptyTitle(kit::plainLabel(this)),
      m_emptyHint(kit::plainLabel(this)),
      m_noResults(kit::plainLabel(this)) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 0);
    layout->setSpacing(6);

    m_search->setObjectName(QStringLiteral("connections-search"));
    m_searchIcon = m_search->addAction(QIcon(), QLineEdit::LeadingPosition);
    m_clear = m_search->addAction(QIcon(), QLineEdit::TrailingPosition);
    m_clear->setObjectName(QStringLiteral("connections-search-clear"));
    m_clear->setVisible(false);
    connect(m_clear, &QAction::triggered, this, [this] { m_search->clear(); });
    connect(m_search, &QLineEdit::textChanged, this, [this] { rebuild(); });
    layout->addWidget(m_search);

    m_list->setObjectName(QStringLiteral("connections-list"));
    m_list->setModel(m_model);
    m_list->setItemDelegate(new ConnectionRowDelegate(m_list));
    m_list->setMouseTracking(true);
    m_list->viewport()->setAttribute(Qt::WA_Hover);
    m_list->viewport()->setCursor(Qt::PointingHandCursor);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Rows span the view's width and cut their texts: the rows are laid out again whenever that
    // width changes (the vertical scroll bar coming or going, a resized window), so no stale row
    // width ever needs a horizontal scroll bar.
    m_list->setResizeMode(QListView::Adjust);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setContextMenuPolicy(Qt::DefaultContextMenu);
    m_list->viewport()->installEventFilter(this);
    m_list->installEventFilter(this);

    auto *empty = new QWidget(this);
    auto *emptyLayout = new QVBoxLayout(empty);
    emptyLayout->addStretch(1);
    m_emptyIcon = kit::plainLabel(empty);
    m_emptyIcon->setAlignment(Qt::AlignCenter);
    emptyLayout->addWidget(m_emptyIcon);
    m_emptyTitle->setParent(empty);
    m_emptyTitle->setObjectName(QStringLiteral("connections-empty-title"));
    m_emptyTitle->setAlignment(Qt::AlignCenter);
    QFont titleFont = m_emptyTitle->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.15);
    m_emptyTitle->setFont(titleFont);
    emptyLayout->addWidget(m_emptyTitle);
    m_emptyHint->setParent(empty);
    m_emptyHint->setObjectName(QStringLiteral("connections-empty-hint"));
    m_emptyHint->setAlignment(Qt::AlignCenter);
    m_emptyHint->setWordWrap(true);
    emptyLayout->addWidget(m_emptyHint);
    emptyLayout->addStretch(1);

    auto *none = new QWidget(this);
    auto *noneLayout = new QVBoxLayout(none);
    noneLayout->addStretch(1);
    m_noResultsIcon = kit::plainLabel(none);
    m_noResultsIcon->setAlignment(Qt::AlignCenter);
    noneLayout->addWidget(m_noResultsIcon);
    m_noResults->setParent(none);
    m_noResults->setObjectName(QStringLiteral("connections-no-results"));
    m_noResults->setAlignment(Qt::AlignCenter);
    QFont small = m_noResults->font();
    small.setPointSizeF(small.pointSizeF() * 0.9);
    m_noResults->setFont(small);
    noneLayout->addWidget(m_noResults);
    noneLayout->addStretch(1);

    m_content->addWidget(m_list);
    m_content->addWidget(empty);
    m_content->addWidget(none);
    layout->addWidget(m_content, 1);
    setFocusProxy(m_list);
    applyColours();
    connect(&kit::themeNotifier(), &kit::ThemeNotifier::themeChanged, this, &ConnectionListView::applyColours);
    retranslate();
}

void ConnectionListView::applyColours() {
    const kit::UiColors &c = kit::uiColors();
    m_searchIcon->setIcon(kit::icon(QStringLiteral("search"), c.onSurfaceDim));
    m_clear->setIcon(kit::icon(QStringLiteral("close"), c.onSurfaceDim));
    QPalette listPalette = m_list->palette();
    listPalette.setColor(QPalette::Base, c.surface);
    m_list->setPalette(listPalette);
    m_emptyIcon->setPixmap(kit::icon(QStringLiteral("dns"), kit::withAlpha(c.onSurface, 0.25)).pixmap(56, 56));
    QPalette faint = m_emptyHint->palette();
    faint.setColor(QPalette::WindowText, kit::withAlpha(c.onSurface, 0.5));
    m_emptyHint->setPalette(faint);
    m_noResultsIcon->setPixmap(kit::icon(QStringLiteral("search_off"), kit::withAlpha(c.onSurface, 0.3)).pixmap(40, 40));
    QPalette dim = m_noResults->palette();
    dim.setColor(QPalette::WindowText, c.onSurfaceDim);
    m_noResults->setPalette(dim);
}


void ConnectionListView::retranslate() {
    const auto texts = AppLocalizations::of();
    m_search->setPlaceholderText(texts->connectionsSearchHint());
    m_search->setAccessibleName(texts->connectionsSearchHint());
    m_clear->setToolTip(texts->actionCancel());
    m_clear->setText(texts->actionCancel());
    m_emptyTitle->setText(texts->homeNoConnections());
    m_emptyHint->setText(texts->homeNoConnectionsHint());
    m_noResults->setText(texts->connectionsSearchNoResults());
    m_ungroupedLabel = texts->connectionsUngrouped();
    m_list->setAccessibleName(texts->homeSavedConnections());
    rebuild();
}

void ConnectionListView::setConnections(const QList<SSHConnection> &connections) {
    m_connections = connections;
    rebuild();
}

void ConnectionListView::setCollapsedGroups(const QStringList &keys) {
    m_collapsed = QSet<QString>(keys.begin(), keys.end());
    rebuild();
}

void ConnectionListView::setOpenSessions(const QList<QPair<QString, SessionState>> &sessions) {
    QHash<QString, QList<SessionState>> byConnection;
    for (const auto &[id, state] : sessions) byConnection[id] << state;
    m_dots.clear();
    for (auto it = byConnection.cbegin(); it != byConnection.cend(); ++it) m_dots.insert(it.key(), connectionDot(it.value()));
    // Only the dots changed: repaint instead of rebuilding the rows, so the scroll position, the
    // keyboard's place and the hover stay.
    m_model->setDots(m_dots);
}

QString ConnectionListView::query() const { return m_search->text(); }

void ConnectionListView::setQuery(const QString &query) { m_search->setText(query); }

QString ConnectionListView::contentShown() const {
    switch (m_content->currentIndex()) {
    case 1: return QStringLiteral("empty");
    case 2: return QStringLiteral("no-results");
    default: return QStringLiteral("list");
    }
}

void ConnectionListView::rebuild() {
    const QString query = m_search->text();
    // The field stays while a query is typed, whatever the count, so deleting down to 8 while
    // searching does not take the query away from under the user.
    m_search->setVisible(m_connections.size() > 8 || !query.isEmpty());
    m_clear->setVisible(!query.isEmpty());
    const QString current = m_list->currentIndex().data(ConnectionListModel::KeyRole).toString();
    m_model->rebuild(m_connections, m_collapsed, query, m_dots, m_ungroupedLabel);
    if (m_connections.isEmpty()) {
        m_content->setCurrentIndex(1);
    } else if (m_model->matchCount() == 0) {
        m_content->setCurrentIndex(2);
    } else {
        m_content->setCurrentIndex(0);
        // Keep the keyboard's place across rebuilds when its row is still there.
        if (!current.isEmpty()) {
            const QModelIndexList found =
                m_model->match(m_model->index(0, 0), ConnectionListModel::KeyRole, current, 1, Qt::MatchExactly);
            if (!found.isEmpty()) m_list->setCurrentIndex(found.first());
        }
    }
}

void ConnectionListView::activate(const QModelIndex &index) {
    if (!index.isValid()) return;
    if (m_model->kindAt(index.row()) == ConnectionListModel::RowKind::header) {
        Q_EMIT toggleGroupRequested(index.data(ConnectionListModel::GroupKeyRole).toString());
        return;
    }
    Q_EMIT openRequested(m_model->connectionAt(index.row()));
}

void ConnectionListView::runAction(int row, ConnectionRowDelegate::Action action) {
    if (row < 0 || row >= m_model->rowCount() || m_model->kindAt(row) != ConnectionListModel::RowKind::item) return;
    const SSHConnection connection = m_model->connectionAt(row);
    switch (action) {
    case ConnectionRowDelegate::Action::edit: Q_EMIT editRequested(connection); break;
    case ConnectionRowDelegate::Action::duplicate: Q_EMIT duplicateRequested(connection); break;
    case ConnectionRowDelegate::Action::remove: confirmDelete(connection); break;
    }
}

void ConnectionListView::confirmDelete(const SSHConnection &connection) {
    const auto texts = AppLocalizations::of();
    QPointer<ConnectionListView> self(this);
    [](QPointer<ConnectionListView> self, SSHConnection connection, kit::ConfirmOptions options) -> QCoro::Task<void> {
        bool confirmed = false;
        try {
            confirmed = co_await kit::confirmAction(self, options);
        } catch (const std::exception &error) {
            debugLog(QStringLiteral("connection_list"),
                     QStringLiteral("confirmación falló: %1").arg(QString::fromUtf8(error.what())));
        }
        if (!confirmed || !self) co_return;
        Q_EMIT self->deleteConfirmed(connection);
    }(self, connection,
      {.title = texts->deleteConnectionTitle(), .text = texts->deleteConfirm(connection.name),
       .primary = texts->actionDelete(), .destructive = true});
}

void ConnectionListView::showRowMenu(int row, QPoint globalPos) {
    if (row < 0 || m_model->kindAt(row) != ConnectionListModel::RowKind::item) return;
    const auto texts = AppLocalizations::of();
    enum class Choice { open, edit, duplicate, remove };
    const QString id = m_model->connectionAt(row).id;
    const QPointer<ConnectionListView> self(this);
    const std::optional<Choice> choice = showRowContextMenu<Choice>(
        m_list, globalPos,
        {{texts->actionConnect(), Choice::open, QStringLiteral("play_arrow")},
         {texts->actionEdit(), Choice::edit, QStringLiteral("edit")},
         {texts->actionDuplicate(), Choice::duplicate, QStringLiteral("content_copy")},
         {texts->actionDelete(), Choice::remove, QStringLiteral("delete_outline")}});
    // The menu runs its own event loop: the list may be gone, or rebuilt, when it returns.
    if (!self) return;
    const QModelIndexList found =
        m_model->match(m_model->index(0, 0), ConnectionListModel::KeyRole, id, 1, Qt::MatchExactly);
    if (!choice || found.isEmpty()) return;
    const int now = found.first().row();
    switch (*choice) {
    case Choice::open: Q_EMIT openRequested(m_model->connectionAt(now)); break;
    case Choice::edit: runAction(now, ConnectionRowDelegate::Action::edit); break;
    case Choice::duplicate: runAction(now, ConnectionRowDelegate::Action::duplicate); break;
    case Choice::remove: runAction(now, ConnectionRowDelegate::Action::remove); break;
    }
}

bool ConnectionListView::eventFilter(QObject *watched, QEvent *event) {
    if (watched == m_list->viewport() && event->type() == QEvent::MouseButtonRelease) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() != Qt::LeftButton) return false;
        const QModelIndex index = m_list->indexAt(mouse->position().toPoint());
        if (!index.isValid()) return false;
        guarded("click", [&] {
            if (m_model->kindAt(index.row()) == ConnectionListModel::RowKind::item) {
                const QRect row = m_list->visualRect(index).adjusted(4, 1, -4, -1);
                const QString id = m_model->connectionAt(index.row()).id;
                const QRect metricsArea = ConnectionRowDelegate::metricsRect(row, m_model->fleetMetricsFor(id));
                if (metricsArea.contains(mouse->position().toPoint())) {
                    Q_EMIT monitorRequested(id);
                    return;
                }
                for (auto action : {ConnectionRowDelegate::Action::edit, ConnectionRowDelegate::Action::duplicate,
                                    ConnectionRowDelegate::Action::remove}) {
                    if (ConnectionRowDelegate::actionRect(row, action, metricsArea.width())
                            .contains(mouse->position().toPoint())) {
                        runAction(index.row(), action);
                        return;
                    }
                }
            }
            activate(index);
        });
        return false;
    }
    if (watched == m_list->viewport() && event->type() == QEvent::ContextMenu) {
        auto *menu = static_cast<QContextMenuEvent *>(event);
        const QModelIndex index = menu->reason() == QContextMenuEvent::Mouse ? m_list->indexAt(menu->pos())
                                                                              : m_list->currentIndex();
        if (index.isValid()) {
            const QPoint at = menu->reason() == QContextMenuEvent::Mouse
                                  ? menu->globalPos()
                                  : m_list->viewport()->mapToGlobal(m_list->visualRect(index).center());
            guarded("menu", [&] { showRowMenu(index.row(), at); });
        }
        return true;
    }
    if (watched == m_list && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        // Enter is handled here rather than through activated(), which some styles also emit on a
        // single click: a click is handled on release above.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && m_list->currentIndex().isValid()) {
            guarded("enter", [&] { activate(m_list->currentIndex()); });
            return true;
        }
        if (key->key() == Qt::Key_Delete && key->modifiers() == Qt::NoModifier && m_list->currentIndex().isValid()) {
            guarded("delete", [&] { runAction(m_list->currentIndex().row(), ConnectionRowDelegate::Action::remove); });
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace qo
