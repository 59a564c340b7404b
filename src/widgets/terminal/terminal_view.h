#pragma once

// The widget a user types into: it paints one terminal's screen and scroll-back and turns keys, the
// mouse, the input method and the clipboard into input for it.
//
// Set a terminal (setTerminal), its palette (setColours, from ShellTheme::toXterm) and its text style
// (setTextStyle, from terminalStyleFor); the view then sizes the terminal to its area. Everything the
// view sends (typed text, encoded keys, mouse reports, pastes) goes to the input sink; without one it
// goes to the terminal's own input callback, which the session engine wires to the remote side.
//
// Painting follows the terminal's damage reports: output reaching an idle view is painted at once (a
// typed key's echo shows in the same turn of the event loop); during a stream, changed rows are
// collected and repainted on the next frame tick, so it costs at most one repaint per frame, never one
// per chunk. Rows that scrolled are moved in the window, not painted again.

#include "models/records/shell_theme.h"
#include "platform/terminal/terminal_types.h"
#include "widgets/terminal/terminal_fonts.h"
#include "widgets/terminal/terminal_keys.h"
#include "widgets/terminal/terminal_selection.h"

#include <QAbstractScrollArea>
#include <QClipboard>
#include <QColor>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QMenu;
class QVariantAnimation;

namespace qo {

class TerminalEmulator;

class TerminalView : public QAbstractScrollArea {
    Q_OBJECT
public:
    using InputSink = std::function<void(const QString &text)>;

    static constexpr int kMargin = 4;
    static constexpr int kMaxFramesPerSecond = 60;
    static constexpr int kFrameIntervalMs = 1000 / kMaxFramesPerSecond + 1;
    static constexpr int kWheelLines = 3;

    explicit TerminalView(QWidget *parent = nullptr);
    ~TerminalView() override;

    void setTerminal(std::shared_ptr<TerminalEmulator> terminal);
    TerminalEmulator *terminal() const { return m_terminal.get(); }

    void setColours(const XtermPalette &palette);
    const XtermPalette &colours() const { return m_palette; }
    void setTextStyle(const TerminalTextStyle &style);
    const TerminalTextStyle &textStyle() const { return m_style; }

    // Receives what the view sends; empty restores the terminal's own input callback.
    void setInputSink(InputSink sink) { m_sink = std::move(sink); }
    void setDeadKeyProbe(DeadKeyProbe *probe) { m_deadKeys = probe ? probe : &platformDeadKeys(); }
    // Keys the view leaves to the window (the application's shortcuts): they are not sent and go on
    // to the parent widgets.
    void setReservedKeys(std::function<bool(const QKeyEvent &event)> reserved) { m_reserved = std::move(reserved); }
    // How many sessions a paste reaches at once (a multiexec group); 0 for this terminal alone.
    void setPasteTargetCount(std::function<int()> count) { m_pasteTargets = std::move(count); }

    // Cell geometry in viewport coordinates.
    double cellWidth() const { return m_cellWidth; }
    int cellHeight() const { return m_cellHeight; }
    // The viewport rectangle of a cell of the visible rows (row 0 at the top of the view).
    QRect cellRect(int column, int viewRow) const;
    // The buffer line shown at the top, and whether the view follows the newest output.
    int topLine() const;
    bool isFollowingOutput() const;
    void scrollToBottom();
    // Scrolls a page the way PageUp / PageDown do in the normal buffer.
    void scrollPage(bool up);

    // Selection (buffer cells).
    const std::optional<TerminalSelection> &selection() const { return m_selection; }
    void setSelection(const TerminalSelection &selection);
    void clearSelection();
    QString selectedText() const;
    // Copies the selection to the clipboard; false (clipboard untouched) when it gives no text.
    bool copySelection(bool clearAfter = false);

    // Pastes text as typed input; several lines ask first. The remote program's bracketed-paste frame
    // is kept, and markers inside the text cannot end it early.
    void pasteText(const QString &text);
    // Pastes the clipboard, or X11's primary selection (nothing where the platform has none).
    void pasteFromClipboard(QClipboard::Mode mode = QClipboard::Clipboard);

    // Opens the keyboard and input-method connection (takes the focus).
    void openTextInput();

    // Frames painted since the view was made; for measurements.
    quint64 framesPainted() const { return m_framesPainted; }

    // Builds the context menu for the current selection (copy enabled only with one, paste always);
    // its actions carry the values "copy" and "paste". The extension, when set, adds its entries at
    // the end (the screen's actions on the session).
    QMenu *buildContextMenu();
    void setContextMenuExtension(std::function<void(QMenu *menu)> extend) { m_extendMenu = std::move(extend); }

Q_SIGNALS:
    // A frame with new content was painted.
    void framePainted();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    bool focusNextPrevChild(bool next) override;
    bool event(QEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    void onTerminalUpdated(const TerminalDamage &damage);
    void onFrame();
    void scheduleFrame();
    void updateMetrics();
    void updateTerminalSize();
    void syncScrollBar();
    void markAllDirty();
    void markRowDirty(int screenRow);

    // Sends text as it is (the sink, else the terminal's input callback).
    void send(const QString &text);
    // Runs an encoding call of the terminal and sends what it produced.
    void sendEncoded(const std::function<void()> &encode);
    void encodeKey(QKeyEvent *event);
    void showContextMenu(const QPoint &globalPos);

    // The cell under a viewport position: column (rounded to the nearest boundary when `boundary`)
    // and buffer line.
    BufferCell cellAt(const QPointF &pos, bool boundary) const;
    CellOffset screenCellAt(const QPointF &pos) const;
    bool wheelGoesToTerminal() const;

    void paintLine(QPainter &painter, int viewRow, int line);
    QColor colourOf(const TerminalColor &colour, bool foreground) const;
    const QFont &fontFor(bool bold, bool italic) const;

    std::shared_ptr<TerminalEmulator> m_terminal;
    QMetaObject::Connection m_updated;
    XtermPalette m_palette;
    std::array<QColor, 256> m_indexed;
    QColor m_foreground;
    QColor m_background;
    QColor m_cursorColour;
    QColor m_selectionColour;
    TerminalTextStyle m_style;
    std::array<QFont, 4> m_fonts;
    double m_cellWidth = 8;
    int m_cellHeight = 16;
    int m_ascent = 12;
    int m_textTop = 0;

    InputSink m_sink;
    DeadKeyProbe *m_deadKeys = nullptr;
    std::function<int()> m_pasteTargets;
    std::function<bool(const QKeyEvent &)> m_reserved;
    std::function<void(QMenu *)> m_extendMenu;

    std::optional<TerminalSelection> m_selection;
    bool m_selecting = false;
    bool m_reportingButton = false;
    std::optional<MouseButton> m_heldButton;
    int m_wheelRemainder = 0;
    QString m_preedit;

    // Damaged screen rows since the last frame.
    std::vector<char> m_dirtyRows;
    bool m_dirtyAll = false;
    int m_cursorRow = -1;
    // Lines scrolled into the scroll-back since the last frame, and its length then.
    int m_scrolledLines = 0;
    int m_historyLines = 0;
    // Lines the painted rows move up by on the next frame (output scrolled while following it).
    int m_movedLines = 0;
    bool m_rebuilt = false;
    QTimer m_frameTimer;
    QElapsedTimer m_sinceFrame;
    bool m_followOutput = true;
    bool m_syncingScrollBar = false;
    bool m_inFrame = false;
    QVariantAnimation *m_scrollAnimation = nullptr;
    quint64 m_framesPainted = 0;
    std::vector<TerminalCell> m_cells;
};

}  // namespace qo
