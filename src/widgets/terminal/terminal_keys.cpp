#include "widgets/terminal/terminal_keys.h"

#include <QHash>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace qo {

namespace {

QString codeUnitList(const QString &text) {
    QStringList units;
    for (QChar c : text) units << QString::number(c.unicode());
    return QLatin1Char('[') + units.join(QStringLiteral(", ")) + QLatin1Char(']');
}

class NoDeadKeys final : public DeadKeyProbe {
public:
    bool isDeadKeyChar(const QString &) override { return false; }
};

}  // namespace

QString TerminalPageKeyDecision::toString() const {
    if (m_sequence) return QStringLiteral("TerminalPageKeyDecision.remote(") + codeUnitList(*m_sequence) + QLatin1Char(')');
    if (m_localScroll) {
        return QStringLiteral("TerminalPageKeyDecision.localScroll(up: ") +
               (m_up ? QStringLiteral("true") : QStringLiteral("false")) + QLatin1Char(')');
    }
    return QStringLiteral("TerminalPageKeyDecision.none");
}

size_t qHash(const TerminalPageKeyDecision &decision, size_t seed) {
    return qHashMulti(seed, decision.sequence().value_or(QString()), decision.sequence().has_value(),
                      decision.isLocalScroll(), decision.up());
}

TerminalPageKeyDecision terminalPageKeyDecision(TerminalPageKey key, bool altBuffer, bool alt, bool ctrl, bool meta,
                                                bool shift) {
    if (ctrl || alt || meta) return TerminalPageKeyDecision::none();
    if (!altBuffer) return TerminalPageKeyDecision::localScroll(key == TerminalPageKey::up);
    if (shift) return TerminalPageKeyDecision::none();
    return TerminalPageKeyDecision::remote(key == TerminalPageKey::up ? QStringLiteral("\x1b[5~")
                                                                      : QStringLiteral("\x1b[6~"));
}

double terminalPageScrollTarget(bool up, double maxExtent, double minExtent, double offset, double viewport) {
    const double step = 0.9 * viewport;
    const double target = up ? offset - step : offset + step;
    return std::clamp(target, minExtent, std::max(minExtent, maxExtent));
}

QString TerminalKeyFallback::toString() const {
    if (character) return QStringLiteral("TerminalKeyFallback.insert(") + codeUnitList(*character) + QLatin1Char(')');
    return action == TerminalKeyFallbackAction::insert ? QStringLiteral("TerminalKeyFallback.insert")
                                                       : QStringLiteral("TerminalKeyFallback.none");
}

bool isPrintableTerminalText(const QString &text) {
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() >= 32 && c.unicode() != 127; });
}

TerminalKeyFallback terminalKeyFallback(const std::optional<QString> &character, bool alt, bool ctrl, bool deadKey,
                                        bool meta, bool spaceKey) {
    if (!character || character->isEmpty() || !isPrintableTerminalText(*character)) return TerminalKeyFallback::none();
    // A dead key alone waits for the next letter; with Space it stands for the accent itself.
    if (deadKey && !spaceKey) return TerminalKeyFallback::none();
    if (meta) return TerminalKeyFallback::none();
    if (ctrl && !alt) return TerminalKeyFallback::none();
    return TerminalKeyFallback::insert(*character);
}

DeadKeyProbe &platformDeadKeys() {
    static NoDeadKeys probe;
    return probe;
}

TerminalKeyDecision decideTerminalKey(const TerminalKeyEvent &e, bool altBuffer,
                                      const std::function<bool(const QString &)> &deadKeyTest) {
    using Kind = TerminalKeyDecision::Kind;
    if (e.type == TerminalKeyEvent::Type::release) return {};

    // Copy: Meta+C, or Ctrl+Shift+C; never with Alt.
    if (e.key == Qt::Key_C && !e.alt && ((e.meta && !e.ctrl) || (e.ctrl && e.shift && !e.meta))) {
        return {Kind::copy, {}, false};
    }

    // Paste, the Linux way: Ctrl+Shift+V, or Shift+Insert.
    if (!e.alt && !e.meta &&
        ((e.key == Qt::Key_V && e.ctrl && e.shift) || (e.key == Qt::Key_Insert && e.shift && !e.ctrl && !e.keypad))) {
        return {Kind::paste, {}, false};
    }

    // Alt as Meta: ESC, then the character, which readline, editors and tmux read as Alt+key. AltGr
    // never sets Alt here; its characters come as plain ones.
    if (e.alt && !e.ctrl && !e.meta && !e.text.isEmpty() && isPrintableTerminalText(e.text)) {
        return {Kind::type, QStringLiteral("\x1b") + e.text, false};
    }

    // Shift+Enter: a lone line feed, where Enter alone is a carriage return.
    if ((e.key == Qt::Key_Return || e.key == Qt::Key_Enter) && e.shift) return {Kind::send, QStringLiteral("\n"), false};

    if (e.key == Qt::Key_PageUp || e.key == Qt::Key_PageDown) {
        const auto decision =
            terminalPageKeyDecision(e.key == Qt::Key_PageUp ? TerminalPageKey::up : TerminalPageKey::down, altBuffer,
                                    e.alt, e.ctrl, e.meta, e.shift);
        if (decision.sequence()) return {Kind::send, *decision.sequence(), false};
        if (decision.isLocalScroll()) return {Kind::scrollPage, {}, decision.up()};
    }

    const std::optional<QString> character = e.text.isEmpty() ? std::nullopt : std::optional(e.text);
    const bool dead = character && deadKeyTest && deadKeyTest(*character);
    const bool space = e.key == Qt::Key_Space;
    const TerminalKeyFallback fallback = terminalKeyFallback(character, e.alt, e.ctrl, dead, e.meta, space);
    if (fallback.action == TerminalKeyFallbackAction::insert) return {Kind::type, fallback.character.value_or(QString()), false};
    return {};
}

std::optional<TerminalKey> terminalKeyFor(int qtKey, bool keypad) {
    if (keypad) {
        switch (qtKey) {
        case Qt::Key_0: return TerminalKey::keypad0;
        case Qt::Key_1: return TerminalKey::keypad1;
        case Qt::Key_2: return TerminalKey::keypad2;
        case Qt::Key_3: return TerminalKey::keypad3;
        case Qt::Key_4: return TerminalKey::keypad4;
        case Qt::Key_5: return TerminalKey::keypad5;
        case Qt::Key_6: return TerminalKey::keypad6;
        case Qt::Key_7: return TerminalKey::keypad7;
        case Qt::Key_8: return TerminalKey::keypad8;
        case Qt::Key_9: return TerminalKey::keypad9;
        case Qt::Key_Asterisk: return TerminalKey::keypadMultiply;
        case Qt::Key_Plus: return TerminalKey::keypadAdd;
        case Qt::Key_Comma: return TerminalKey::keypadComma;
        case Qt::Key_Minus: return TerminalKey::keypadSubtract;
        case Qt::Key_Period: return TerminalKey::keypadDecimal;
        case Qt::Key_Slash: return TerminalKey::keypadDivide;
        case Qt::Key_Enter: return TerminalKey::keypadEnter;
        case Qt::Key_Equal: return TerminalKey::keypadEqual;
        default: break;
        }
    }
    switch (qtKey) {
    case Qt::Key_Return:
    case Qt::Key_Enter: return TerminalKey::enter;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return TerminalKey::tab;
    case Qt::Key_Backspace: return TerminalKey::backspace;
    case Qt::Key_Escape: return TerminalKey::escape;
    case Qt::Key_Up: return TerminalKey::up;
    case Qt::Key_Down: return TerminalKey::down;
    case Qt::Key_Left: return TerminalKey::left;
    case Qt::Key_Right: return TerminalKey::right;
    case Qt::Key_Insert: return TerminalKey::insert;
    case Qt::Key_Delete: return TerminalKey::del;
    case Qt::Key_Home: return TerminalKey::home;
    case Qt::Key_End: return TerminalKey::end;
    case Qt::Key_PageUp: return TerminalKey::pageUp;
    case Qt::Key_PageDown: return TerminalKey::pageDown;
    case Qt::Key_F1: return TerminalKey::f1;
    case Qt::Key_F2: return TerminalKey::f2;
    case Qt::Key_F3: return TerminalKey::f3;
    case Qt::Key_F4: return TerminalKey::f4;
    case Qt::Key_F5: return TerminalKey::f5;
    case Qt::Key_F6: return TerminalKey::f6;
    case Qt::Key_F7: return TerminalKey::f7;
    case Qt::Key_F8: return TerminalKey::f8;
    case Qt::Key_F9: return TerminalKey::f9;
    case Qt::Key_F10: return TerminalKey::f10;
    case Qt::Key_F11: return TerminalKey::f11;
    case Qt::Key_F12: return TerminalKey::f12;
    default: return std::nullopt;
    }
}

}  // namespace qo
