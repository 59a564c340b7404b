#pragma once

// Opening a tool from the catalogue, wherever its card or row sits (the tools screen, the home's
// recent tools):
//
//   handleToolTap(cardWidget, app, entry);
//
// records the tool as recently used (not awaited), then opens the multi-log tail or the SQL browser
// as a tool tab of the active SSH session, or hands the tool to the nearest ToolSelectionHost above
// the card (the master list of a wide tools screen shows it in its detail pane), or pushes the
// tool's screen as a page on the page stack the card lives in.

#include "models/records/tool_id.h"

#include <QWidget>

#include <functional>

namespace qo {

class AppState;
struct ToolEntry;

// A widget around a master list whose taps select a tool instead of opening a page.
class ToolSelectionHost : public QWidget {
    Q_OBJECT
public:
    ToolSelectionHost(std::function<void(ToolId)> select, QWidget *parent = nullptr);
    void select(ToolId id) const;

    // The nearest host above `widget` (the widget itself included), or none.
    static ToolSelectionHost *maybeOf(const QWidget *widget);

private:
    std::function<void(ToolId)> m_select;
};

// `record` false: the caller records the use itself (the home's recent tools do).
void handleToolTap(QWidget *context, AppState &app, const ToolEntry &entry, bool record = true);
// The SQL browser and the multi-log tail open as tabs of the active SSH session; without one the
// message "Connect to a server first." shows instead.
void openSqliteTab(QWidget *context, AppState &app);
void openMultitailTab(QWidget *context, AppState &app);
// Records the tool as recently used without waiting for the save.
void recordToolAccessLater(AppState &app, ToolId id);

}  // namespace qo
