#pragma once

// The terminal area of the terminal screen: one pane, or two panes beside a draggable divider.
//
// TerminalPane frames one session's TerminalView (and the search bar while it is open and the pane
// has the focus); a press anywhere in it reports that the pane took the focus, and the press still
// reaches the terminal. SplitArea places one or two panes: side by side when the area is at least as
// wide as it is high, stacked otherwise; the first pane takes the share given (0.2 to 0.8) of the
// length beside the 6-pixel divider. The screen owns the state (which sessions, which pane has the
// focus, the share); these widgets only lay out and report.

#include "widgets/terminal/terminal_search_bar.h"
#include "widgets/terminal/terminal_view.h"

#include <QFrame>
#include <QPointer>

#include <functional>
#include <optional>

namespace qo {

class TerminalPane : public QFrame {
    Q_OBJECT
public:
    explicit TerminalPane(QWidget *parent = nullptr);

    // Puts the view in the pane (the previous one is handed back to `park`, hidden).
    void setView(TerminalView *view, QWidget *park);
    TerminalView *view() const { return m_view; }
    // The search bar along the top edge, over the terminal; null takes it out (parked).
    void setSearchBar(TerminalSearchBar *bar, QWidget *park);
    bool hasSearchBar() const { return m_search != nullptr; }
    // A frame on all sides in that colour; none draws no frame (a single terminal).
    void setBorder(std::optional<QColor> colour);

    // A press in the pane, before the terminal gets it.
    std::function<void()> onPressed;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QPointer<TerminalView> m_view;
    QPointer<TerminalSearchBar> m_search;
    std::optional<QColor> m_border;
};

class SplitDivider : public QWidget {
    Q_OBJECT
public:
    explicit SplitDivider(QWidget *parent = nullptr);
    void setRow(bool row);

    // A drag step along the main axis, with the main length of the split.
    std::function<void(double delta)> onDrag;

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_row = true;
    std::optional<QPointF> m_last;
};

class SplitArea : public QWidget {
    Q_OBJECT
public:
    explicit SplitArea(QWidget *parent = nullptr);

    TerminalPane *firstPane() const { return m_first; }
    TerminalPane *secondPane() const { return m_second; }
    SplitDivider *divider() const { return m_divider; }

    // Shows the second pane and the divider, or only the first pane.
    void setSplit(bool split);
    bool isSplit() const { return m_split; }
    void setFraction(double fraction);
    bool isRow() const;
    // The split's main length (width for a row, height for a column).
    double mainLength() const;

    // A drag of the divider: delta along the main axis and the main length.
    std::function<void(double delta, double mainLength)> onDrag;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void relayout();

    TerminalPane *m_first;
    TerminalPane *m_second;
    SplitDivider *m_divider;
    bool m_split = false;
    double m_fraction = 0.5;
};

}  // namespace qo
