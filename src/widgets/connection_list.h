#pragma once

// The saved-connection list of the main window: a search field (shown from 9 connections, or while
// a query is typed), then the connections in collapsible groups, or an empty state.
//
// It works on plain data handed in, and tells what the user asked for by signals; the owner does
// the work and hands the new data back:
//
//   auto *list = new ConnectionListView(parent);
//   list->setConnections(appState.connections());              // newest use first
//   list->setCollapsedGroups(settings.collapsedGroups);
//   list->setOpenSessions({{session.connection.id, session.state}, ...});
//   connect(list, &ConnectionListView::openRequested, ...);     // a click on a row, or Enter
//   connect(list, &ConnectionListView::toggleGroupRequested,    // store the toggled key, then
//           ...);                                               // setCollapsedGroups(new list)
//   connect(list, &ConnectionListView::deleteConfirmed, ...);   // asked and confirmed already
//
// While a query is typed every group shows open; the stored collapsed set is not changed by that.
// The query belongs to the view: an owner that leaves the section and comes back starts afresh
// (a new view, or setQuery({})).
// Rows are painted by a delegate over a model, so 2,000 connections filter as fast as one types.
// Row actions (edit, duplicate, delete) show while the pointer is over a row; from the keyboard,
// Enter opens, the menu key or Shift+F10 opens a menu of all four, Delete asks to delete.

#include "models/records/ssh_connection.h"
#include "services/session/ssh_session.h"
#include "widgets/monitor/fleet_status.h"

#include <QAbstractListModel>
#include <QList>
#include <QPair>
#include <QSet>
#include <QStyledItemDelegate>
#include <QWidget>

#include <vector>

class QLabel;
class QLineEdit;
class QListView;
class QStackedWidget;
class QAction;

namespace qo {

// The dot after a connection's name: none without an open session; connected when one of its
// sessions is connected, else connecting when one is connecting, else disconnected.
enum class ConnectionDot { none, connected, connecting, disconnected };
ConnectionDot connectionDot(const QList<SessionState> &statesOfItsSessions);

// The rows of the list as a model: header rows and item rows of the grouped, filtered connections.
class ConnectionListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        KindRole = Qt::UserRole + 1,  // RowKind
        KeyRole,                      // header: ConnectionGroupHeader::keyFor(group key); item: connection id
        GroupKeyRole,                 // the section's group key ("" for ungrouped)
        LabelRole,                    // header: the group name or the ungrouped label
        CountRole,                    // header: connections of the section in the filtered list
        CollapsedRole,                // header: shown collapsed
        DividerAboveRole,             // item: the row before is an item too
        DotRole,                      // item: ConnectionDot as int
        AddressRole,                  // item: "user@host:port"
        RowMetricKeysRole,            // item: the row metrics' view keys and what each shows (a QVariantMap)
    };
    enum class RowKind { header, item };

    explicit ConnectionListModel(QObject *parent = nullptr);

    // Rebuilds the rows from the full list, the stored collapsed keys, the query and the open sessions.
    void rebuild(const QList<SSHConnection> &connections, const QSet<QString> &storedCollapsed, const QString &query,
                 const QHash<QString, ConnectionDot> &dots, const QString &ungroupedLabel);

    // Only the session dots changed: repaints them without touching the rows.
    void setDots(const QHash<QString, ConnectionDot> &dots);
    // The fleet hosts' row metrics by connection id; only rows whose data changed repaint.
    void setFleetMetrics(const QHash<QString, RowMetricsData> &metrics);
    const RowMetricsData *fleetMetricsFor(const QString &connectionId) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    RowKind kindAt(int row) const { return m_rows[static_cast<size_t>(row)].kind; }
    const SSHConnection &connectionAt(int row) const;
    // The number of connections that matched the query.
    qsizetype matchCount() const { return m_matches; }

private:
    struct Row {
        RowKind kind;
        QString groupKey;
        QString label;        // header: group name or the ungrouped label
        qsizetype count = 0;  // header
        bool collapsed = false;
        bool dividerAbove = false;
        qsizetype connection = -1;  // item: index into m_connections
    };
    QList<SSHConnection> m_connections;
    std::vector<Row> m_rows;
    QHash<QString, ConnectionDot> m_dots;
    QHash<QString, RowMetricsData> m_fleet;
    qsizetype m_matches = 0;
};

// Paints the rows and turns clicks on them into the view's requests.
class ConnectionRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    enum class Action { edit, duplicate, remove };

    explicit ConnectionRowDelegate(QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;

    // Where the hover actions of an item row lie, left of the fleet metrics `metricsWidth` wide.
    static QRect actionRect(const QRect &row, Action action, int metricsWidth = 0);
    // The fleet metrics block at the row's end (empty without one); compact below 420 wide.
    static QRect metricsRect(const QRect &row, const RowMetricsData *metrics);
    static bool isCompact(const QRect &row) { return row.width() < 420; }
    static QString actionIcon(Action action);
    static void paintMetrics(QPainter *painter, const QRect &area, const RowMetricsData &metrics, bool compact,
                             const QFont &font);
    static QString actionLabel(Action action);
};

class ConnectionListView : public QWidget {
    Q_OBJECT
public:
    explicit ConnectionListView(QWidget *parent = nullptr);

    void setConnections(const QList<SSHConnection> &connections);
    // The stored collapsed group keys (AppSettings::collapsedGroups).
    void setCollapsedGroups(const QStringList &keys);
    // The open sessions as (connection id, state), in any order.
    void setOpenSessions(const QList<QPair<QString, SessionState>> &sessions);

    QString query() const;
    void setQuery(const QString &query);
    // Re-reads the catalogue's texts after a change of language.
    void retranslate();
    // The fleet hosts' metrics shown at the end of their rows.
    void setFleetMetrics(const QHash<QString, RowMetricsData> &metrics) { m_model->setFleetMetrics(metrics); }

    QLineEdit *searchField() const { return m_search; }
    QListView *listView() const { return m_list; }
    ConnectionListModel *model() const { return m_model; }
    // What shows below the search field: "list", "empty" (no connection saved) or "no-results".
    QString contentShown() const;

Q_SIGNALS:
    void openRequested(const SSHConnection &connection);
    void editRequested(const SSHConnection &connection);
    void duplicateRequested(const SSHConnection &connection);
    // The user confirmed the deletion in the dialog.
    void deleteConfirmed(const SSHConnection &connection);
    // The header of the group with this key ("" for ungrouped) was clicked.
    void toggleGroupRequested(const QString &groupKey);
    // The row's fleet metrics were clicked: open the host's monitor.
    void monitorRequested(const QString &connectionId);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void applyColours();
    void rebuild();
    void activate(const QModelIndex &index);
    void runAction(int row, ConnectionRowDelegate::Action action);
    void confirmDelete(const SSHConnection &connection);
    void showRowMenu(int row, QPoint globalPos);

    QList<SSHConnection> m_connections;
    QSet<QString> m_collapsed;
    QHash<QString, ConnectionDot> m_dots;
    QString m_ungroupedLabel;

    QLineEdit *m_search;
    QAction *m_searchIcon;
    QAction *m_clear;
    QStackedWidget *m_content;
    QListView *m_list;
    ConnectionListModel *m_model;
    QLabel *m_emptyIcon = nullptr;
    QLabel *m_noResultsIcon = nullptr;
    QLabel *m_emptyTitle;
    QLabel *m_emptyHint;
    QLabel *m_noResults;
};

}  // namespace qo
