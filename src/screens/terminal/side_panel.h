#pragma once

// The side panel beside the terminal: which panel is chosen, how wide it is, and the frame it sits in.
//
// SidePanelState holds what the terminal screen keeps about its panel (nothing of it is saved): the
// chosen panel, its share of the width and the share saved while the remote editor is open inside
// it. Its rules:
//   - toggle(p): the button of another panel switches to it, the button of the shown panel closes
//     it (and gives back the share saved for the editor); the tools button while one tool opened
//     on a selection is shown goes back to the tool shelf and keeps the panel open;
//   - openTool(id, text): the tools panel with one tool and the selected text (the context menu);
//   - shown(): the SFTP and monitor panels only for an SSH tab; a chosen one comes back on the next
//     SSH tab;
//   - the width: share × W within 220 px and W − 326 (the terminal keeps 320 px and the 6 px
//     divider); a window too narrow for both still gives the panel 220 px;
//   - a drag of the divider changes the share within 0.05..0.9; the remote editor widens the panel
//     to at least 0.75 while it is open.
//
// SidePanelHost is the panel's frame: a 40 px header with the title and a close button above a
// page stack of its own, so pages the embedded screen opens (the remote editor, details) open inside
// the panel. While a page lies above the embedded screen the title gives way; a page named
// "sftp-editor" coming or going is reported through editorChanged().
//
// SidePanelRow lays out the terminal content, the divider and the frame by those rules.

#include "models/records/tool_id.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QToolButton;

namespace QCoro {
template <typename T>
class Task;
}

namespace qo {

namespace kit {
class PageStack;
}

enum class SidePanel { none, sftp, tunnels, snippets, macros, notes, tools, monitor };

// "none", "sftp", "tunnels" …
QString sidePanelName(SidePanel panel);

class SidePanelState {
public:
    static constexpr int kDivider = 6;
    static constexpr int kMinPanel = 220;
    static constexpr int kMinTerminal = 320;
    static constexpr double kMinFraction = 0.05;
    static constexpr double kMaxFraction = 0.9;
    static constexpr double kEditorFraction = 0.75;
    static constexpr double kStartFraction = 0.25;

    SidePanel chosen() const { return m_chosen; }
    double fraction() const { return m_fraction; }
    const std::optional<double> &fractionBeforeEditor() const { return m_beforeEditor; }
    // The tool shown in the tools panel (none: the tool shelf) and the text handed to it.
    const std::optional<ToolId> &tool() const { return m_tool; }
    const QString &toolInput() const { return m_toolInput; }

    // The panel shown: none for SFTP and monitor unless the active tab is an SSH one.
    SidePanel shown(bool activeHasSshClient) const;
    // The panel's button: open or switch to it, or close it when it is the chosen one.
    void toggle(SidePanel panel);
    // The tools panel with one tool on a text.
    void openTool(ToolId tool, const QString &text);
    // The frame's close button.
    void close();
    // The remote editor opened or closed inside the panel.
    void editorChanged(bool opened);

    // The panel's width in a row of `width` pixels.
    int panelWidth(int width) const;
    // A drag of the divider by dx (to the left is negative and widens the panel).
    void dragDivider(int width, int dx);

private:
    void restoreShare();
    SidePanel m_chosen = SidePanel::none;
    double m_fraction = kStartFraction;
    std::optional<double> m_beforeEditor;
    std::optional<ToolId> m_tool;
    QString m_toolInput;
};

class SidePanelHost : public QWidget {
    Q_OBJECT
public:
    // `child` is the embedded screen, the root of the panel's own page stack.
    SidePanelHost(const QString &title, QWidget *child, QWidget *parent = nullptr);

    kit::PageStack *pages() const { return m_pages; }
    QLabel *titleLabel() const { return m_title; }
    QToolButton *closeButton() const { return m_close; }
    bool canGoBack() const;
    // True while a remote editor inside the panel holds unsaved edits.
    bool hasUnsavedEdits() const;
    // Asked before the panel goes (its close button, another panel, the tab or the terminal page
    // closing): each remote editor with edits asks its discard question; true when all may go.
    QCoro::Task<bool> confirmClose();

Q_SIGNALS:
    void closeRequested();
    // The remote editor was opened (true) or closed (false) inside the panel.
    void editorChanged(bool opened);

private:
    void onTopChanged(QWidget *top);

    QLabel *m_title;
    QToolButton *m_close;
    kit::PageStack *m_pages;
    bool m_editorOpen = false;
};

// The terminal content with the panel beside it: content | divider | panel frame, or the content
// alone while there is no panel. The panel's width follows the state on every resize and drag.
class SidePanelRow : public QWidget {
    Q_OBJECT
public:
    SidePanelRow(SidePanelState &state, QWidget *content, QWidget *parent = nullptr);
    // Puts the frame beside the content (the row takes it; the one shown before is deleted); none
    // shows the content alone.
    void setPanel(SidePanelHost *panel);
    SidePanelHost *panel() const { return m_panel; }
    QWidget *divider() const { return m_divider; }
    // Lays the row out again (after the state changed).
    void relayout();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    SidePanelState &m_state;
    QWidget *m_content;
    QWidget *m_divider;
    SidePanelHost *m_panel = nullptr;
};

}  // namespace qo
