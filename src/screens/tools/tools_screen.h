#pragma once

// ToolsScreen shows the tool catalogue and opens the tool the user picks. It lives inside another
// screen (the main window's tools section, the terminal's tools side panel), so in its embedded
// form it has no title bar of its own.
//
// Its layout follows its width on every resize:
//   - from 1024 px on: master-detail. A 320 px master (the view toggle above the list or the grid)
//     beside a detail pane that shows the selected tool's screen. The selection is one value for
//     the whole program (every tools screen shares it and it outlives the screen); the detail keeps
//     its screen while the same tool stays selected and builds a fresh one for another tool.
//   - narrower: the view toggle above the list or the grid, and a tap opens the tool as a page.
// The view mode is the settings' toolsViewMode ("list", anything else is the grid); the toggle
// saves it through AppState and every tools screen follows. The list sorts each section by title;
// the grid keeps the catalogue's order; neither shows the VNC viewer.

#include "models/records/tool_id.h"

#include <QPointer>
#include <QToolButton>
#include <QWidget>

#include <optional>

class QScrollArea;

namespace qo {

class AppState;

enum class ToolsLayout { column, masterDetail };

class ToolsViewToggle : public QToolButton {
    Q_OBJECT
public:
    explicit ToolsViewToggle(AppState &app, QWidget *parent = nullptr);

private:
    void refresh();
    AppState &m_app;
};

class ToolsScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMasterDetailWidth = 1024;
    static constexpr int kMasterWidth = 320;

    explicit ToolsScreen(AppState &app, bool embedded = true, QWidget *parent = nullptr);
    ~ToolsScreen() override;

    // Master-detail from 1024 px on; an unknown (unbounded) width never gives it.
    static ToolsLayout layoutFor(std::optional<int> width);
    ToolsLayout currentLayout() const { return m_layout; }
    bool listMode() const;

    // The tool selected for the detail pane, shared by every tools screen.
    static std::optional<ToolId> selectedToolId();
    void select(ToolId id);

    // The tools in the order they are shown (list rows or cards).
    QList<ToolId> shownTools() const { return m_shown; }
    ToolsViewToggle *viewToggle() const { return m_toggle; }
    // The screen in the detail pane (the hint while nothing is selected); none without the pane.
    QWidget *detailScreen() const { return m_detailScreen; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void rebuild();
    QWidget *buildCatalogue(QWidget *parent);
    void updateDetail();

    AppState &m_app;
    bool m_embedded;
    ToolsLayout m_layout = ToolsLayout::column;
    bool m_builtListMode = false;
    QWidget *m_body = nullptr;
    QPointer<ToolsViewToggle> m_toggle;
    QPointer<QWidget> m_detailPane;
    QPointer<QWidget> m_detailScreen;
    std::optional<ToolId> m_detailTool;
    QList<ToolId> m_shown;
};

}  // namespace qo
