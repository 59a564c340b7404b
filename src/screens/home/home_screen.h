#pragma once

// The home panels of the main window's work area, each a view of AppState that redraws when it
// notifies:
//
//   - HomeConnectionsView: the saved-connections section. The connection list (groups, search, row
//     actions) in the upper half, the recently used tools in the lower half. Opening a row opens a
//     session and then shows the terminal page; edit and duplicate open the connection editor of
//     the enclosing DesktopHomeScreen; delete asks first.
//   - ActiveSessionsPanel: the open sessions; choosing one selects its tab and shows the terminal
//     page, the multiexec entry opens the terminal page in multiexec mode.
//   - RecentToolsSection: the recently used tools as cards, or a hint while there are none.
//   - FleetPanel: the fleet overview, a card per watched host; without hosts its empty state.
//   - The connection rows show a fleet host's status and CPU, RAM and disk at their end; a click
//     there opens the host's monitor page.
//
// They are built by DesktopHomeScreen and find it above themselves (DesktopHomeScreen::of) for what
// leaves the section: pages, the editor.

#include "models/records/ssh_connection.h"
#include "core/observable.h"
#include "models/records/tool_id.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class QLabel;
class QListWidget;
class QStackedLayout;

namespace qo {

class AppState;
class ConnectionListView;
class FleetCard;
class FleetService;
class WrapLayout;
class MetricsAlerts;
class SSHSession;

// One entry of the tool catalogue as the recent-tools strip shows it.
struct ToolCatalogueEntry {
    ToolId id;
    QString title;
    QString iconName;
    // Opens the tool; `context` is a widget inside the main window.
    std::function<void(QWidget *context)> open;
};

// The tools of the catalogue, in its order.
using ToolCatalogue = std::function<QList<ToolCatalogueEntry>()>;

// The entries of the recently used tool ids, in their order; ids the catalogue does not list are
// dropped, and of two entries with the same id the later one counts.
QList<ToolCatalogueEntry> recentToolEntries(const QList<ToolId> &recent, const QList<ToolCatalogueEntry> &catalogue);

class RecentToolsSection : public QWidget {
    Q_OBJECT
public:
    RecentToolsSection(AppState &appState, ToolCatalogue catalogue, QWidget *parent = nullptr);

    // The tools shown as cards, in order; empty while the hint shows.
    QList<ToolId> shownTools() const { return m_shown; }
    QListWidget *cards() const { return m_cards; }
    bool isEmptyStateShown() const;

private:
    void refresh();
    void openAt(int row);

    AppState &m_app;
    ToolCatalogue m_catalogue;
    QList<ToolCatalogueEntry> m_entries;
    QList<ToolId> m_shown;
    QListWidget *m_cards;
    QWidget *m_empty;
};

class HomeConnectionsView : public QWidget {
    Q_OBJECT
public:
    HomeConnectionsView(AppState &appState, ToolCatalogue catalogue, FleetService *fleet = nullptr,
                        QWidget *parent = nullptr);

    ConnectionListView *list() const { return m_list; }
    RecentToolsSection *recentTools() const { return m_tools; }

    // The row actions, also reachable from the list's signals.
    void open(const SSHConnection &connection);
    void edit(const SSHConnection &connection);
    void duplicate(const SSHConnection &connection);
    void remove(const SSHConnection &connection);

    // Opens the monitor page of the connection's fleet host (nothing when it is not in the fleet).
    void openMonitor(const QString &connectionId);

private:
    void refresh();
    void refreshFleetMetrics();

    AppState &m_app;
    QPointer<FleetService> m_fleet;
    ConnectionListView *m_list;
    RecentToolsSection *m_tools;
    QList<SSHConnection> m_shownConnections;
    QStringList m_shownCollapsed;
};

class ActiveSessionsPanel : public QWidget {
    Q_OBJECT
public:
    explicit ActiveSessionsPanel(AppState &appState, QWidget *parent = nullptr);

    QListWidget *list() const { return m_list; }
    // Selects the tab at that index and shows the terminal page.
    void choose(int tabIndex);
    void openMultiexec();

private:
    void refresh();

    AppState &m_app;
    QListWidget *m_list;
    QStringList m_signature;
    // The sessions' working folders change without AppState noticing.
    std::vector<Subscription> m_folderWatch;
    bool m_refreshQueued = false;
};

// The fleet overview: one FleetCard per watched host, in the fleet's order, wrapping to new lines;
// the empty state without a fleet or without hosts. Cards are kept per host and read again once per
// fleet notification.
class FleetPanel : public QWidget {
    Q_OBJECT
public:
    explicit FleetPanel(FleetService *fleet = nullptr, MetricsAlerts *alerts = nullptr, QWidget *parent = nullptr);

    bool isEmptyStateShown() const;
    QList<FleetCard *> cards() const;

private:
    void refresh();

    QPointer<FleetService> m_fleet;
    MetricsAlerts *m_alerts;
    QStackedLayout *m_stack;
    QWidget *m_empty;
    QWidget *m_flowHost;
    WrapLayout *m_flow;
    QHash<QString, FleetCard *> m_cards;
};

// The label of an open session in lists: the connection's name, else "user@host".
QString sessionListLabel(const SSHSession &session);

}  // namespace qo
