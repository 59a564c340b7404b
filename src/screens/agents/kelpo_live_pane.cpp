#include "screens/agents/kelpo_live_pane.h"

#include "screens/screen_guard.h"
#include "services/kelpo/kelpo_protocol.h"
#include "widgets/terminal/terminal_keys.h"
#include "widgets/terminal/terminal_view.h"

#include <QKeyEvent>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

namespace qo {

namespace {

const QString kComponent = QStringLiteral("KelpoLivePane");

}  // namespace

KelpoViewportTerminal::KelpoViewportTerminal(WheelHandler onWheel, QObject *parent)
    : TerminalEmulator(1000, 80, 24, parent), m_onWheel(std::move(onWheel)) {}

bool KelpoViewportTerminal::mouseInput(MouseButton button, MouseButtonState state, CellOffset position) {
    switch (button) {
        case MouseButton::wheelUp:
        case MouseButton::wheelDown:
            if (state == MouseButtonState::down && m_onWheel) m_onWheel(button == MouseButton::wheelUp, position);
            return true;
        case MouseButton::wheelLeft:
        case MouseButton::wheelRight:
            return true;
        default:
            return TerminalEmulator::mouseInput(button, state, position);
    }
}

XtermPalette KelpoLivePane::palette() {
    XtermPalette p;
    p.ansi = {0xFF000000, 0xFFCD3131, 0xFF0DBC79, 0xFFE5E510, 0xFF2472C8, 0xFFBC3FBC, 0xFF11A8CD, 0xFFE5E5E5,
              0xFF666666, 0xFFF14C4C, 0xFF23D18B, 0xFFF5F543, 0xFF3B8EEA, 0xFFD670D6, 0xFF29B8DB, 0xFFFFFFFF};
    p.foreground = 0xFFCCCCCC;
    p.background = 0xFF1E1E1E;
    p.cursor = 0xAAAEAFAD;
    p.selection = 0xAAAEAFAD;
    p.searchHitBackground = 0xFFFFFF2B;
    p.searchHitBackgroundCurrent = 0xFF31FF26;
    p.searchHitForeground = 0xFF000000;
    return p;
}

TerminalTextStyle KelpoLivePane::textStyle() {
    TerminalTextStyle style;
    style.fontSize = 13;
    style.height = 1.2;
    style.fontFamily = QStringLiteral("monospace");
    style.fontFamilyFallback = {QStringLiteral("Menlo"),
                                QStringLiteral("Monaco"),
                                QStringLiteral("Consolas"),
                                QStringLiteral("Liberation Mono"),
                                QStringLiteral("Courier New"),
                                QStringLiteral("Noto Sans Mono CJK SC"),
                                QStringLiteral("Noto Sans Mono CJK TC"),
                                QStringLiteral("Noto Sans Mono CJK KR"),
                                QStringLiteral("Noto Sans Mono CJK JP"),
                                QStringLiteral("Noto Sans Mono CJK HK"),
                                QStringLiteral("Noto Color Emoji"),
                                QStringLiteral("Noto Sans Symbols"),
                                QStringLiteral("monospace"),
                                QStringLiteral("sans-serif")};
    return style;
}

KelpoLivePane::KelpoLivePane(std::function<void(const QString &)> onControl, std::function<void()> onClosed,
                             QWidget *parent)
    : QWidget(parent), m_onControl(std::move(onControl)), m_onClosed(std::move(onClosed)) {
    setObjectName(QStringLiteral("kelpo-live-pane"));
    QPointer<KelpoLivePane> guard(this);
    m_terminal = std::make_shared<KelpoViewportTerminal>([guard](bool up, CellOffset cell) {
        if (!guard) return;
        guard->sendControl(
            KelpoControlLine::scroll(up ? QStringLiteral("up") : QStringLiteral("down"), cell.x, cell.y));
    });
    // The alternate screen at once: no scroll-back here, the wheel belongs to the tool.
    m_terminal->write(QByteArrayLiteral("\x1b[?1049h"));
    m_terminal->onInput = [guard](const QString &text) {
        if (guard) guard->sendControl(KelpoControlLine::input(text));
    };
    m_terminal->onResize = [guard](int columns, int rows, int, int) {
        if (guard) guard->sendControl(KelpoControlLine::resize(columns, rows));
    };
    // Deliberately not connected: the title, private OSC sequences (clipboard, links, folders).
    m_terminal->onPrivateOsc = nullptr;

    m_view = new TerminalView(this);
    m_view->setObjectName(QStringLiteral("kelpo-live-view"));
    m_view->setColours(palette());
    m_view->setTextStyle(textStyle());
    m_view->setTerminal(m_terminal);
    m_view->setFocusPolicy(Qt::StrongFocus);
    m_view->installEventFilter(this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);
}

KelpoLivePane::~KelpoLivePane() {
    if (m_terminal) {
        m_terminal->onInput = nullptr;
        m_terminal->onResize = nullptr;
    }
}

void KelpoLivePane::sendControl(const QString &line) {
    if (m_closed) return;
    guardedRun(kComponent, "control", [&] {
        if (m_onControl) m_onControl(line);
    });
}

void KelpoLivePane::showFrame(const QByteArray &bytes) {
    if (m_closed) return;
    m_terminal->write(QString::fromUtf8(bytes));
    if (!std::exchange(m_firstFrame, false)) return;
    QPointer<KelpoLivePane> guard(this);
    QTimer::singleShot(0, this, [guard] {
        if (guard && guard->isVisible()) guard->m_view->openTextInput();
    });
}

void KelpoLivePane::endStream() {
    if (m_closed) return;
    m_closed = true;
    guardedRun(kComponent, "closed", [&] {
        if (m_onClosed) m_onClosed();
    });
}

bool KelpoLivePane::eventFilter(QObject *watched, QEvent *event) {
    if (watched != m_view || event->type() != QEvent::KeyPress) return QWidget::eventFilter(watched, event);
    auto *key = static_cast<QKeyEvent *>(event);
    const QString text = key->text();
    std::optional<QString> character;
    if (!text.isEmpty() && isPrintableTerminalText(text)) character = text;
    const Qt::KeyboardModifiers mods = key->modifiers();
    const bool deadKey = character && platformDeadKeys().isDeadKeyChar(*character);
    const TerminalKeyFallback fallback =
        terminalKeyFallback(character, mods & Qt::AltModifier, mods & Qt::ControlModifier, deadKey,
                            mods & Qt::MetaModifier, key->key() == Qt::Key_Space);
    if (fallback.action != TerminalKeyFallbackAction::insert || !fallback.character) return false;
    // Typed as it is (AltGr characters included); everything else is the view's own key encoding.
    m_terminal->textInput(*fallback.character);
    key->accept();
    return true;
}

}  // namespace qo
