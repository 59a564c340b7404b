#include "widgets/terminal/terminal_view.h"

#include "core/log.h"

#include "platform/terminal/terminal_emulator.h"
#include "widgets/terminal/paste_confirm_dialog.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QInputMethod>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPaintEvent>
#include <QScopeGuard>
#include <QScrollBar>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace qo {

namespace {

QColor argb(Argb c) { return QColor::fromRgba(c); }

QColor blend(const QColor &a, const QColor &b, double t) {
    return QColor::fromRgbF(static_cast<float>(a.redF() * (1 - t) + b.redF() * t),
                            static_cast<float>(a.greenF() * (1 - t) + b.greenF() * t),
                            static_cast<float>(a.blueF() * (1 - t) + b.blueF() * t));
}

bool reportsWheel(MouseMode mode) {
    return mode == MouseMode::upDownScroll || mode == MouseMode::upDownScrollDrag || mode == MouseMode::upDownScrollMove;
}

std::optional<MouseButton> terminalButton(Qt::MouseButton button) {
    switch (button) {
    case Qt::LeftButton: return MouseButton::left;
    case Qt::MiddleButton: return MouseButton::middle;
    case Qt::RightButton: return MouseButton::right;
    default: return std::nullopt;
    }
}

}  // namespace

TerminalView::TerminalView(QWidget *parent) : QAbstractScrollArea(parent), m_deadKeys(&platformDeadKeys()) {
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    viewport()->setMouseTracking(true);
    m_frameTimer.setSingleShot(true);
    m_frameTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_frameTimer, &QTimer::timeout, this, &TerminalView::onFrame);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        if (!m_syncingScrollBar) m_followOutput = value >= verticalScrollBar()->maximum();
    });
    setColours(builtInTheme(QStringLiteral("dracula"))->toXterm());
    setTextStyle(terminalStyleFor(defaultTerminalFontFor(hostPlatform()), 14));
}

TerminalView::~TerminalView() {
    disconnect(m_updated);
}

void TerminalView::setTerminal(std::shared_ptr<TerminalEmulator> terminal) {
    disconnect(m_updated);
    m_terminal = std::move(terminal);
    m_selection.reset();
    m_followOutput = true;
    m_scrolledLines = 0;
    m_movedLines = 0;
    m_historyLines = m_terminal ? m_terminal->scrollbackLineCount() : 0;
    if (m_terminal) {
        m_updated = connect(m_terminal.get(), &TerminalEmulator::updated, this, &TerminalView::onTerminalUpdated);
        updateTerminalSize();
    }
    markAllDirty();
}

void TerminalView::setColours(const XtermPalette &palette) {
    m_palette = palette;
    for (int i = 0; i < 16; ++i) m_indexed[i] = argb(palette.ansi[i]);
    static constexpr int kLevels[6] = {0, 95, 135, 175, 215, 255};
    for (int i = 16; i < 232; ++i) {
        const int n = i - 16;
        m_indexed[i] = QColor(kLevels[n / 36], kLevels[(n / 6) % 6], kLevels[n % 6]);
    }
    for (int i = 232; i < 256; ++i) {
        const int v = 8 + 10 * (i - 232);
        m_indexed[i] = QColor(v, v, v);
    }
    m_foreground = argb(palette.foreground);
    m_background = argb(palette.background);
    m_cursorColour = argb(palette.cursor);
    m_selectionColour = argb(palette.selection);
    QPalette p = viewport()->palette();
    p.setColor(QPalette::Window, m_background);
    p.setColor(QPalette::Base, m_background);
    viewport()->setPalette(p);
    // The scroll bar in the terminal's own colours, its thumb always visible against the background.
    verticalScrollBar()->setStyleSheet(
        QStringLiteral("QScrollBar:vertical { background: %1; width: 10px; margin: 0; }"
                       "QScrollBar::handle:vertical { background: %2; min-height: 24px; border-radius: 4px; margin: 1px; }"
                       "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
                       "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }")
            .arg(m_background.name(), argb(palette.ansi[8]).name()));
    markAllDirty();
}

void TerminalView::setTextStyle(const TerminalTextStyle &style) {
    m_style = style;
    const QFont base = style.toFont();
    for (int i = 0; i < 4; ++i) {
        QFont f = base;
        f.setBold(i & 1);
        f.setItalic(i & 2);
        m_fonts[i] = f;
    }
    updateMetrics();
}

const QFont &TerminalView::fontFor(bool bold, bool italic) const { return m_fonts[(bold ? 1 : 0) | (italic ? 2 : 0)]; }

void TerminalView::updateMetrics() {
    const QFontMetricsF fm(m_fonts[0]);
    m_cellWidth = std::max(1.0, fm.horizontalAdvance(QLatin1Char('M')));
    const int textHeight = static_cast<int>(std::ceil(fm.height()));
    m_cellHeight = std::max(textHeight, static_cast<int>(std::ceil(m_style.fontSize * m_style.height)));
    m_ascent = static_cast<int>(std::round(fm.ascent()));
    m_textTop = (m_cellHeight - textHeight) / 2;
    updateTerminalSize();
    markAllDirty();
}

QRect TerminalView::cellRect(int column, int viewRow) const {
    const int x0 = kMargin + static_cast<int>(std::floor(column * m_cellWidth));
    const int x1 = kMargin + static_cast<int>(std::floor((column + 1) * m_cellWidth));
    return {x0, kMargin + viewRow * m_cellHeight, x1 - x0, m_cellHeight};
}

int TerminalView::topLine() const { return verticalScrollBar()->value(); }

bool TerminalView::isFollowingOutput() const { return m_followOutput; }

void TerminalView::resizeEvent(QResizeEvent *event) {
    QAbstractScrollArea::resizeEvent(event);
    updateTerminalSize();
}

void TerminalView::showEvent(QShowEvent *event) {
    QAbstractScrollArea::showEvent(event);
    updateTerminalSize();
}

void TerminalView::updateTerminalSize() {
    // A hidden view has no real size yet; sizing the terminal to it would reflow the remote program.
    if (!m_terminal || !isVisible()) return;
    const QSize area = viewport()->size();
    const int columns = std::max(1, static_cast<int>((area.width() - 2 * kMargin) / m_cellWidth));
    const int rows = std::max(1, (area.height() - 2 * kMargin) / m_cellHeight);
    if (columns != m_terminal->columns() || rows != m_terminal->rows()) {
        m_terminal->resize(columns, rows, area.width(), area.height());
    }
    syncScrollBar();
    markAllDirty();
}

void TerminalView::syncScrollBar() {
    QScrollBar *bar = verticalScrollBar();
    const int history = m_terminal ? m_terminal->scrollbackLineCount() : 0;
    m_syncingScrollBar = true;
    bar->setPageStep(m_terminal ? m_terminal->rows() : 1);
    bar->setSingleStep(1);
    bar->setRange(0, history);
    if (m_followOutput) bar->setValue(history);
    m_syncingScrollBar = false;
}

void TerminalView::scrollToBottom() {
    m_followOutput = true;
    if (m_scrollAnimation) m_scrollAnimation->stop();
    syncScrollBar();
}

void TerminalView::scrollPage(bool up) {
    QScrollBar *bar = verticalScrollBar();
    if (!m_terminal) return;
    const double current = m_scrollAnimation && m_scrollAnimation->state() == QAbstractAnimation::Running
                               ? m_scrollAnimation->endValue().toDouble()
                               : bar->value();
    const double target =
        terminalPageScrollTarget(up, bar->maximum(), bar->minimum(), current, m_terminal->rows());
    const int to = static_cast<int>(std::lround(target));
    if (to == bar->value()) return;
    if (!m_scrollAnimation) {
        m_scrollAnimation = new QVariantAnimation(this);
        m_scrollAnimation->setDuration(120);
        m_scrollAnimation->setEasingCurve(QEasingCurve::OutCubic);
        connect(m_scrollAnimation, &QVariantAnimation::valueChanged, this,
                [this](const QVariant &v) { verticalScrollBar()->setValue(static_cast<int>(std::lround(v.toDouble()))); });
    }
    m_scrollAnimation->stop();
    m_scrollAnimation->setStartValue(static_cast<double>(bar->value()));
    m_scrollAnimation->setEndValue(static_cast<double>(to));
    m_scrollAnimation->start();
}

void TerminalView::scrollContentsBy(int, int) {
    // A frame that moves the view paints it anyway.
    if (!m_inFrame) markAllDirty();
}

void TerminalView::markAllDirty() {
    m_dirtyAll = true;
    scheduleFrame();
}

void TerminalView::scheduleFrame() {
    if (m_frameTimer.isActive()) return;
    // A frame at most every interval: right away after a quiet spell (a typed key's echo shows at
    // once), else at the next tick, with everything that arrived meanwhile.
    constexpr qint64 kFrameNs = 1'000'000'000 / kMaxFramesPerSecond;
    const qint64 since = m_sinceFrame.isValid() ? m_sinceFrame.nsecsElapsed() : kFrameNs;
    const qint64 wait = std::max<qint64>(0, kFrameNs - since);
    m_frameTimer.start(static_cast<int>((wait + 999'999) / 1'000'000));
}

void TerminalView::onTerminalUpdated(const TerminalDamage &damage) {
    if (damage.full) {
        // The buffer was rebuilt (resize, other screen, reset): old cell positions mean nothing now.
        m_dirtyAll = true;
        m_selection.reset();
        m_followOutput = true;
        m_rebuilt = true;
    }
    int firstRow = damage.firstRow;
    int lastRow = damage.lastRow;
    if (damage.scrolledLines > 0) {
        m_scrolledLines += damage.scrolledLines;
        // Following the output, the painted rows move up with their text on the next frame and only
        // the rows written since need painting; rows already waiting move up too.
        if (m_followOutput) {
            m_movedLines += damage.scrolledLines;
            const auto n = static_cast<std::ptrdiff_t>(damage.scrolledLines);
            if (n >= static_cast<std::ptrdiff_t>(m_dirtyRows.size())) {
                std::fill(m_dirtyRows.begin(), m_dirtyRows.end(), 0);
            } else {
                std::copy(m_dirtyRows.begin() + n, m_dirtyRows.end(), m_dirtyRows.begin());
                std::fill(m_dirtyRows.end() - n, m_dirtyRows.end(), 0);
            }
            if (m_cursorRow >= 0) m_cursorRow -= damage.scrolledLines;
            firstRow = damage.firstWrittenRow;
            lastRow = damage.lastWrittenRow;
        } else {
            m_dirtyAll = true;
        }
    }
    if (!m_dirtyAll) {
        for (int r = std::max(0, firstRow); firstRow >= 0 && r <= lastRow; ++r) markRowDirty(r);
        if (damage.cursor || damage.scrolledLines > 0) {
            markRowDirty(m_cursorRow);
            markRowDirty(m_terminal->cursor().row);
        }
    }
    m_cursorRow = m_terminal->cursor().row;
    // A view that was idle paints at once, before the event loop turns again: a typed key's echo
    // shows in the same turn its output arrived. Within a flood the frame timer paces the frames.
    if (!m_frameTimer.isActive() && !m_inFrame && isVisible() &&
        (!m_sinceFrame.isValid() || m_sinceFrame.nsecsElapsed() >= 1'000'000'000 / kMaxFramesPerSecond)) {
        onFrame();
        return;
    }
    scheduleFrame();
}

void TerminalView::markRowDirty(int screenRow) {
    if (screenRow < 0) return;
    if (static_cast<std::size_t>(screenRow) >= m_dirtyRows.size()) m_dirtyRows.resize(screenRow + 1, 0);
    m_dirtyRows[screenRow] = 1;
}

void TerminalView::onFrame() {
    m_sinceFrame.start();
    if (!m_terminal) return;
    m_inFrame = true;
    const auto done = qScopeGuard([this] { m_inFrame = false; });
    // With a full scroll-back the oldest lines go as new ones come: what the reader looks at and the
    // selection move up with their text.
    const int history = m_terminal->scrollbackLineCount();
    const int dropped = m_rebuilt ? 0 : m_scrolledLines - (history - m_historyLines);
    m_rebuilt = false;
    m_scrolledLines = 0;
    m_historyLines = history;
    if (dropped > 0) {
        if (!m_followOutput) {
            m_syncingScrollBar = true;
            verticalScrollBar()->setValue(std::max(0, verticalScrollBar()->value() - dropped));
            m_syncingScrollBar = false;
        }
        if (m_selection) {
            m_selection->base.line -= dropped;
            m_selection->extent.line -= dropped;
            if (std::max(m_selection->base.line, m_selection->extent.line) < 0) m_selection.reset();
        }
    }
    const int before = verticalScrollBar()->value();
    syncScrollBar();
    const bool moved = verticalScrollBar()->value() != before;
    const int rows = m_terminal->rows();
    const int movedLines = std::exchange(m_movedLines, 0);
    // Output that scrolled the screen: the painted rows move up in place (a copy inside the window's
    // buffer) and only the rows written since are painted.
    const bool animating = m_scrollAnimation && m_scrollAnimation->state() == QAbstractAnimation::Running;
    const bool shift =
        !m_dirtyAll && movedLines > 0 && movedLines < rows && m_followOutput && m_preedit.isEmpty() && !animating;
    if (shift) {
        viewport()->scroll(0, -movedLines * m_cellHeight, QRect(0, kMargin, viewport()->width(), rows * m_cellHeight));
    }
    // Painted now rather than posted: the timer already paces the frames, and a posted update would
    // add a trip through the event queue to every echo.
    if (m_dirtyAll || (!shift && (moved || movedLines > 0))) {
        viewport()->repaint();
    } else {
        // Screen rows to view rows; rows scrolled out of view need nothing.
        const int offset = m_terminal->scrollbackLineCount() - topLine();
        QRegion region;
        for (std::size_t r = 0; r < m_dirtyRows.size(); ++r) {
            const int viewRow = static_cast<int>(r) + offset;
            if (!m_dirtyRows[r] || viewRow < 0 || viewRow >= rows) continue;
            region += QRect(0, cellRect(0, viewRow).top(), viewport()->width(), m_cellHeight);
        }
        if (!region.isEmpty()) viewport()->repaint(region);
    }
    m_dirtyAll = false;
    std::fill(m_dirtyRows.begin(), m_dirtyRows.end(), 0);
}

void TerminalView::paintEvent(QPaintEvent *event) {
    QPainter painter(viewport());
    const QRect area = event->rect();
    ++m_framesPainted;
    if (!m_terminal) {
        painter.fillRect(area, m_background);
        return;
    }
    // Only the rows inside the damaged region; rows between two changed ones stay as they are.
    const int rows = m_terminal->rows();
    std::vector<char> wanted(static_cast<std::size_t>(rows), 0);
    for (const QRect &r : event->region()) {
        painter.fillRect(r, m_terminal->reverseVideo() ? m_foreground : m_background);
        const int from = std::max(0, (r.top() - kMargin) / m_cellHeight);
        const int to = std::min(rows - 1, (r.bottom() - kMargin) / m_cellHeight);
        for (int row = from; row <= to; ++row) wanted[row] = 1;
    }
    const int first = std::max(0, (area.top() - kMargin) / m_cellHeight);
    const int last = std::min(rows - 1, (area.bottom() - kMargin) / m_cellHeight);
    const int top = topLine();
    const int lines = m_terminal->lineCount();
    painter.setClipRegion(event->region());
    for (int row = first; row <= last; ++row) {
        const int line = top + row;
        if (line >= lines) break;
        if (wanted[row]) paintLine(painter, row, line);
    }

    // The block cursor, on its cell of the screen when that is in view.
    const CursorState cursor = m_terminal->cursor();
    const int cursorRow = m_terminal->scrollbackLineCount() + cursor.row - top;
    if (cursor.visible && cursorRow >= 0 && cursorRow < rows && cursorRow >= first && cursorRow <= last) {
        QRect r = cellRect(cursor.column, cursorRow);
        m_terminal->readLine(top + cursorRow, m_cells);
        const bool inLine = cursor.column < static_cast<int>(m_cells.size());
        const TerminalCell cell = inLine ? m_cells[cursor.column] : TerminalCell{};
        if (cell.width() == 2) r.setRight(cellRect(cursor.column + 1, cursorRow).right());
        if (!m_preedit.isEmpty()) {
            painter.fillRect(QRect(r.topLeft(), QSize(static_cast<int>(m_cellWidth * m_preedit.size()), r.height())),
                             m_background);
            painter.setPen(m_foreground);
            painter.setFont(fontFor(false, false));
            painter.drawText(r.left(), r.top() + m_textTop + m_ascent, m_preedit);
            painter.drawLine(r.left(), r.bottom(), r.left() + static_cast<int>(m_cellWidth * m_preedit.size()), r.bottom());
        } else if (hasFocus()) {
            painter.fillRect(r, m_cursorColour);
            const QString text = m_terminal->cellText(cell);
            if (!text.isEmpty()) {
                painter.setPen(m_background);
                painter.setFont(fontFor(cell.bold(), cell.italic()));
                painter.drawText(r.left(), r.top() + m_textTop + m_ascent, text);
            }
        } else {
            painter.setPen(m_cursorColour);
            painter.drawRect(r.adjusted(0, 0, -1, -1));
        }
    }
    Q_EMIT framePainted();
}

QColor TerminalView::colourOf(const TerminalColor &colour, bool foreground) const {
    switch (colour.kind) {
    case TerminalColor::Kind::defaultColor: {
        const bool reverse = m_terminal && m_terminal->reverseVideo();
        return foreground != reverse ? m_foreground : m_background;
    }
    case TerminalColor::Kind::palette: return m_indexed[colour.index];
    case TerminalColor::Kind::rgb: return QColor(colour.red(), colour.green, colour.blue);
    }
    return m_foreground;
}

void TerminalView::paintLine(QPainter &painter, int viewRow, int line) {
    m_terminal->readLine(line, m_cells);
    const int count = static_cast<int>(m_cells.size());
    const QColor lineBackground = colourOf({}, false);
    const int y = kMargin + viewRow * m_cellHeight;
    const int baseline = y + m_textTop + m_ascent;
    const bool anySelection = m_selection.has_value();

    // Backgrounds, in runs of one colour.
    int runStart = 0;
    QColor runColour;
    const auto cellBackground = [&](const TerminalCell &c) {
        QColor bg = colourOf(c.bg, false);
        if (c.inverse()) bg = colourOf(c.fg, true);
        return bg;
    };
    for (int i = 0; i <= count; ++i) {
        const QColor bg = i < count ? cellBackground(m_cells[i]) : lineBackground;
        if (i == count || bg != runColour) {
            if (i > 0 && runColour != lineBackground) {
                const QRect a = cellRect(runStart, viewRow);
                const QRect b = cellRect(i - 1, viewRow);
                painter.fillRect(QRect(a.topLeft(), b.bottomRight()), runColour);
            }
            runStart = i;
            runColour = bg;
        }
    }

    // Text, in runs of one look; plain ASCII is drawn as a run, anything else cell by cell so that
    // wide characters and fallback glyphs keep to their cells.
    QString run;
    int textStart = 0;
    QColor textColour;
    int textFont = -1;
    int textDecoration = 0;
    const auto flush = [&](int end) {
        if (run.isEmpty()) return;
        const QRect a = cellRect(textStart, viewRow);
        painter.setPen(textColour);
        painter.setFont(m_fonts[textFont]);
        painter.drawText(QPointF(a.left(), baseline), run);
        if (textDecoration) {
            const QRect b = cellRect(end - 1, viewRow);
            if (textDecoration & 1) painter.drawLine(a.left(), baseline + 1, b.right(), baseline + 1);
            if (textDecoration & 2) painter.drawLine(a.left(), y + m_cellHeight / 2, b.right(), y + m_cellHeight / 2);
        }
        run.clear();
    };
    for (int i = 0; i < count; ++i) {
        const TerminalCell &c = m_cells[i];
        if (c.isRightHalf()) continue;
        QColor fg = c.inverse() ? colourOf(c.bg, false) : colourOf(c.fg, true);
        if (c.dim()) fg = blend(fg, cellBackground(c), 0.5);
        const int fontIndex = (c.bold() ? 1 : 0) | (c.italic() ? 2 : 0);
        const int decoration = (c.underline() ? 1 : 0) | (c.strike() ? 2 : 0);
        const bool plain = c.ch < 0x80 && c.width() == 1 && c.cluster() == 0;
        if (!run.isEmpty() && (!plain || fg != textColour || fontIndex != textFont || decoration != textDecoration)) {
            flush(i);
        }
        if (plain) {
            if (run.isEmpty()) {
                textStart = i;
                textColour = fg;
                textFont = fontIndex;
                textDecoration = decoration;
            }
            run += c.ch == 0 ? QLatin1Char(' ') : QLatin1Char(static_cast<char>(c.ch));
            continue;
        }
        const QRect a = cellRect(i, viewRow);
        const QRect b = cellRect(i + std::max(1, c.width()) - 1, viewRow);
        const QRect box(a.topLeft(), b.bottomRight());
        painter.save();
        painter.setClipRect(box);
        painter.setPen(fg);
        painter.setFont(m_fonts[fontIndex]);
        painter.drawText(QPointF(box.left(), baseline), m_terminal->cellText(c));
        if (decoration & 1) painter.drawLine(box.left(), baseline + 1, box.right(), baseline + 1);
        if (decoration & 2) painter.drawLine(box.left(), y + m_cellHeight / 2, box.right(), y + m_cellHeight / 2);
        painter.restore();
    }
    flush(count);

    if (anySelection) {
        const TerminalSelection n = m_selection->normalized();
        if (line >= n.base.line && line <= n.extent.line) {
            const int columns = std::max(count, m_terminal->columns());
            int from = 0;
            int to = columns;
            if (n.block) {
                from = n.base.column;
                to = n.extent.column;
            } else {
                if (line == n.base.line) from = n.base.column;
                if (line == n.extent.line) to = n.extent.column;
            }
            from = std::clamp(from, 0, columns);
            to = std::clamp(to, 0, columns);
            if (from < to) {
                const QRect a = cellRect(from, viewRow);
                const QRect b = cellRect(to - 1, viewRow);
                painter.fillRect(QRect(a.topLeft(), b.bottomRight()), m_selectionColour);
            }
        }
    }
}

// ---- Input ----

void TerminalView::send(const QString &text) {
    if (text.isEmpty() || !m_terminal) return;
    if (m_sink) {
        m_sink(text);
    } else {
        m_terminal->textInput(text);
    }
}

void TerminalView::sendEncoded(const std::function<void()> &encode) {
    if (!m_terminal) return;
    // The terminal hands what it encodes to its input callback; catch it there so that it takes the
    // same road as typed text.
    QString produced;
    auto saved = std::exchange(m_terminal->onInput, [&produced](const QString &text) { produced += text; });
    encode();
    m_terminal->onInput = std::move(saved);
    send(produced);
}

bool TerminalView::event(QEvent *event) {
    // The terminal takes every key it is given, shortcuts of the window included, except the few
    // the window keeps for itself.
    if (event->type() == QEvent::ShortcutOverride && m_terminal) {
        if (m_reserved && m_reserved(*static_cast<QKeyEvent *>(event))) {
            event->ignore();
            return false;
        }
        event->accept();
        return true;
    }
    return QAbstractScrollArea::event(event);
}

bool TerminalView::focusNextPrevChild(bool) { return false; }

void TerminalView::keyPressEvent(QKeyEvent *event) {
    if (!m_terminal) {
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    if (m_reserved && m_reserved(*event)) {
        event->ignore();
        return;
    }
    const Qt::KeyboardModifiers mods = event->modifiers();
    TerminalKeyEvent e;
    e.type = event->isAutoRepeat() ? TerminalKeyEvent::Type::repeat : TerminalKeyEvent::Type::press;
    e.key = event->key();
    e.text = event->text();
    e.shift = mods & Qt::ShiftModifier;
    e.ctrl = mods & Qt::ControlModifier;
    e.alt = mods & Qt::AltModifier;
    e.meta = mods & Qt::MetaModifier;
    e.keypad = mods & Qt::KeypadModifier;
    const TerminalKeyDecision d = decideTerminalKey(e, m_terminal->isUsingAltBuffer(),
                                                    [this](const QString &c) { return m_deadKeys->isDeadKeyChar(c); });
    using Kind = TerminalKeyDecision::Kind;
    switch (d.kind) {
    case Kind::copy:
        // A copy gesture never interrupts the program, selection or not.
        copySelection(false);
        event->accept();
        return;
    case Kind::paste:
        pasteFromClipboard();
        event->accept();
        return;
    case Kind::type:
    case Kind::send:
        scrollToBottom();
        send(d.text);
        event->accept();
        return;
    case Kind::scrollPage:
        scrollPage(d.up);
        event->accept();
        return;
    case Kind::passOn:
        encodeKey(event);
        return;
    }
}

void TerminalView::encodeKey(QKeyEvent *event) {
    const Qt::KeyboardModifiers mods = event->modifiers();
    const KeyModifiers m{static_cast<bool>(mods & Qt::ShiftModifier), static_cast<bool>(mods & Qt::AltModifier),
                         static_cast<bool>(mods & Qt::ControlModifier)};
    const int key = event->key();
    if (const auto k = terminalKeyFor(key, mods & Qt::KeypadModifier)) {
        scrollToBottom();
        sendEncoded([&] { m_terminal->keyInput(*k, m); });
        return;
    }
    if (mods & Qt::MetaModifier) {
        event->ignore();
        return;
    }
    if (m.ctrl || m.alt) {
        char32_t ch = 0;
        if (key >= Qt::Key_A && key <= Qt::Key_Z) {
            ch = U'a' + static_cast<char32_t>(key - Qt::Key_A);
        } else if (!event->text().isEmpty() && isPrintableTerminalText(event->text())) {
            ch = event->text().toUcs4().value(0);
        } else if (key >= 0x20 && key < 0x7F) {
            ch = static_cast<char32_t>(key);
        }
        if (ch) {
            scrollToBottom();
            sendEncoded([&] { m_terminal->charInput(ch, m); });
            return;
        }
    }
    // What is left (a dead key the input method composes, the Menu key, a bare modifier) sends
    // nothing; ignoring it lets the Menu key open the context menu.
    event->ignore();
}

void TerminalView::contextMenuEvent(QContextMenuEvent *event) {
    if (event->reason() != QContextMenuEvent::Keyboard || !m_terminal) return;
    // From the keyboard the menu opens at the cursor.
    const CursorState c = m_terminal->cursor();
    const int row = std::clamp(m_terminal->scrollbackLineCount() + c.row - topLine(), 0, m_terminal->rows() - 1);
    showContextMenu(viewport()->mapToGlobal(cellRect(c.column, row).bottomLeft()));
    event->accept();
}

void TerminalView::keyReleaseEvent(QKeyEvent *event) { event->accept(); }

void TerminalView::inputMethodEvent(QInputMethodEvent *event) {
    if (!event->commitString().isEmpty()) {
        scrollToBottom();
        send(event->commitString());
    }
    m_preedit = event->preeditString();
    markAllDirty();
    event->accept();
}

QVariant TerminalView::inputMethodQuery(Qt::InputMethodQuery query) const {
    switch (query) {
    case Qt::ImEnabled: return true;
    case Qt::ImCursorRectangle:
    case Qt::ImAnchorRectangle: {
        if (!m_terminal) return QRect();
        const CursorState c = m_terminal->cursor();
        const int row = m_terminal->scrollbackLineCount() + c.row - topLine();
        return cellRect(c.column, row).translated(viewport()->pos());
    }
    case Qt::ImFont: return m_fonts[0];
    case Qt::ImHints: return static_cast<int>(Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    default: return QAbstractScrollArea::inputMethodQuery(query);
    }
}

void TerminalView::openTextInput() {
    setFocus(Qt::OtherFocusReason);
    if (QInputMethod *im = QGuiApplication::inputMethod()) {
        im->update(Qt::ImQueryAll);
        im->show();
    }
}

void TerminalView::focusInEvent(QFocusEvent *event) {
    QAbstractScrollArea::focusInEvent(event);
    markAllDirty();
}

void TerminalView::focusOutEvent(QFocusEvent *event) {
    QAbstractScrollArea::focusOutEvent(event);
    markAllDirty();
}

// ---- Mouse ----

BufferCell TerminalView::cellAt(const QPointF &pos, bool boundary) const {
    const double x = (pos.x() - kMargin) / m_cellWidth;
    int column = static_cast<int>(boundary ? std::lround(x) : std::floor(x));
    const int columns = m_terminal ? m_terminal->columns() : 0;
    column = std::clamp(column, 0, columns);
    const int row = static_cast<int>(std::floor((pos.y() - kMargin) / m_cellHeight));
    const int maxLine = m_terminal ? m_terminal->lineCount() - 1 : 0;
    return {column, std::clamp(topLine() + row, 0, std::max(0, maxLine))};
}

CellOffset TerminalView::screenCellAt(const QPointF &pos) const {
    const int columns = m_terminal ? m_terminal->columns() : 1;
    const int rows = m_terminal ? m_terminal->rows() : 1;
    const int x = std::clamp(static_cast<int>(std::floor((pos.x() - kMargin) / m_cellWidth)), 0, columns - 1);
    const int viewRow = static_cast<int>(std::floor((pos.y() - kMargin) / m_cellHeight));
    const int screenRow = topLine() + viewRow - (m_terminal ? m_terminal->scrollbackLineCount() : 0);
    return {x, std::clamp(screenRow, 0, rows - 1)};
}

void TerminalView::mousePressEvent(QMouseEvent *event) {
    if (!m_terminal) return;
    setFocus(Qt::MouseFocusReason);
    const auto button = terminalButton(event->button());
    if (!button) return;
    if (*button == MouseButton::right) {
        // The terminal never takes the right button: it opens the menu.
        bool reported = false;
        sendEncoded([&] { reported = m_terminal->mouseInput(MouseButton::right, MouseButtonState::down, screenCellAt(event->position())); });
        if (!reported) showContextMenu(event->globalPosition().toPoint());
        return;
    }
    // A program that tracks the mouse gets the press, unless Shift asks for a selection instead.
    if (m_terminal->mouseMode() != MouseMode::off && !(event->modifiers() & Qt::ShiftModifier)) {
        bool reported = false;
        sendEncoded([&] { reported = m_terminal->mouseInput(*button, MouseButtonState::down, screenCellAt(event->position())); });
        if (reported) {
            m_reportingButton = true;
            m_heldButton = button;
            return;
        }
    }
    if (*button == MouseButton::middle) {
        // X11's primary selection: what was last selected anywhere, pasted like the clipboard.
        pasteFromClipboard(QClipboard::Selection);
        return;
    }
    if (*button != MouseButton::left) return;
    const BufferCell cell = cellAt(event->position(), true);
    m_selection = TerminalSelection{cell, cell, static_cast<bool>(event->modifiers() & Qt::AltModifier)};
    m_selecting = true;
    viewport()->update();
}

void TerminalView::mouseMoveEvent(QMouseEvent *event) {
    if (!m_terminal) return;
    if (m_selecting && m_selection) {
        m_selection->extent = cellAt(event->position(), true);
        viewport()->update();
        return;
    }
    if (m_terminal->mouseMode() == MouseMode::upDownScrollMove ||
        (m_reportingButton && m_terminal->mouseMode() == MouseMode::upDownScrollDrag)) {
        sendEncoded([&] { m_terminal->mouseMotion(screenCellAt(event->position()), m_heldButton); });
    }
}

void TerminalView::mouseReleaseEvent(QMouseEvent *event) {
    if (!m_terminal) return;
    if (m_reportingButton) {
        const auto button = terminalButton(event->button());
        if (button) {
            sendEncoded([&] { m_terminal->mouseInput(*button, MouseButtonState::up, screenCellAt(event->position())); });
        }
        m_reportingButton = false;
        m_heldButton.reset();
        return;
    }
    if (m_selecting) {
        m_selecting = false;
        if (m_selection && m_selection->base == m_selection->extent) m_selection.reset();
        // A finished selection becomes the primary selection, for a middle-click here or elsewhere.
        QClipboard *clipboard = QGuiApplication::clipboard();
        if (m_selection && clipboard->supportsSelection()) {
            const QString text = selectedText();
            if (!text.isEmpty()) clipboard->setText(text, QClipboard::Selection);
        }
        viewport()->update();
    }
}

bool TerminalView::wheelGoesToTerminal() const {
    // A program that asked for wheel reports gets them; a full-screen program without them gets the
    // terminal's arrow keys; the shell's scroll-back scrolls here.
    return reportsWheel(m_terminal->mouseMode()) || m_terminal->isUsingAltBuffer();
}

void TerminalView::wheelEvent(QWheelEvent *event) {
    if (!m_terminal) return;
    event->accept();
    m_wheelRemainder += event->angleDelta().y();
    const int steps = m_wheelRemainder / 120;
    m_wheelRemainder %= 120;
    if (steps == 0) return;
    if (wheelGoesToTerminal()) {
        const CellOffset cell = screenCellAt(event->position());
        const MouseButton button = steps > 0 ? MouseButton::wheelUp : MouseButton::wheelDown;
        sendEncoded([&] {
            for (int i = 0; i < std::abs(steps); ++i) m_terminal->mouseInput(button, MouseButtonState::down, cell);
        });
        return;
    }
    if (m_scrollAnimation) m_scrollAnimation->stop();
    QScrollBar *bar = verticalScrollBar();
    bar->setValue(bar->value() - steps * kWheelLines);
}

// ---- Selection, copy and paste ----

void TerminalView::setSelection(const TerminalSelection &selection) {
    m_selection = selection;
    viewport()->update();
}

void TerminalView::clearSelection() {
    m_selection.reset();
    m_selecting = false;
    viewport()->update();
}

QString TerminalView::selectedText() const {
    if (!m_selection || !m_terminal) return {};
    return correctedSelectionText(*m_terminal, *m_selection);
}

bool TerminalView::copySelection(bool clearAfter) {
    if (!m_selection) return false;
    const QString text = selectedText();
    if (text.isEmpty()) return false;
    QGuiApplication::clipboard()->setText(text);
    if (clearAfter) clearSelection();
    return true;
}

void TerminalView::pasteText(const QString &pasted) {
    if (!m_terminal || pasted.isEmpty()) return;
    // Lines are counted in what will be sent, without the markers paste() takes out.
    const QString text = m_terminal->pasteBody(pasted);
    if (text.isEmpty()) return;
    const auto deliver = [this, guard = QPointer<TerminalView>(this), text] {
        if (!guard || !m_terminal) return;
        scrollToBottom();
        sendEncoded([&] { m_terminal->paste(text); });
    };
    const int lines = pasteLineCount(text);
    if (lines <= 1) {
        deliver();
        return;
    }
    const int targets = m_pasteTargets ? m_pasteTargets() : 0;
    confirmMultilinePaste(this, text, lines, targets, [deliver](bool paste) {
        if (paste) deliver();
    });
}

void TerminalView::pasteFromClipboard(QClipboard::Mode mode) {
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (mode == QClipboard::Selection && !clipboard->supportsSelection()) return;
    const QMimeData *data = clipboard->mimeData(mode);
    if (!data || !data->hasText()) return;
    pasteText(data->text());
}

QMenu *TerminalView::buildContextMenu() {
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("terminalContextMenu"));
    const QString text = selectedText();
    QAction *copy = menu->addAction(QCoreApplication::translate("QLineEdit", "&Copy"));
    copy->setData(QStringLiteral("copy"));
    copy->setEnabled(!text.isEmpty());
    QAction *paste = menu->addAction(QCoreApplication::translate("QLineEdit", "&Paste"));
    paste->setData(QStringLiteral("paste"));
    const QPointer<TerminalView> guard(this);
    connect(copy, &QAction::triggered, this, [guard, text] {
        if (!guard) return;
        QGuiApplication::clipboard()->setText(text);
        guard->clearSelection();
    });
    connect(paste, &QAction::triggered, this, [guard] {
        if (guard) guard->pasteFromClipboard();
    });
    if (m_extendMenu) {
        try {
            m_extendMenu(menu);
        } catch (const std::exception &e) {
            debugLog(QStringLiteral("terminal_view"), QStringLiteral("menu: %1").arg(QString::fromUtf8(e.what())));
        }
    }
    return menu;
}

void TerminalView::showContextMenu(const QPoint &globalPos) {
    QMenu *menu = buildContextMenu();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(globalPos);
}

}  // namespace qo
