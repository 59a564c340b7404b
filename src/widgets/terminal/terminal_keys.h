#pragma once

// The keyboard rules of the terminal view, as plain functions without widget state, so that every
// terminal-like view of the program decides keys the same way and tests can run them as tables.
//
// A key event first goes through decideTerminalKey(): copy and paste shortcuts, Alt+character,
// Shift+Enter, the page keys and the character fallback. Whatever the rules leave alone goes on to the emulator's
// own key encoding (terminalKeyFor() names the keys it encodes).

#include "platform/terminal/terminal_types.h"

#include <QString>

#include <functional>
#include <optional>

namespace qo {

enum class TerminalPageKey { up, down };

// What a page key does: send a sequence to the remote program, scroll the view locally, or neither.
class TerminalPageKeyDecision {
public:
    static TerminalPageKeyDecision remote(const QString &sequence) { return {sequence, false, false}; }
    static TerminalPageKeyDecision localScroll(bool up) { return {std::nullopt, true, up}; }
    static TerminalPageKeyDecision none() { return {std::nullopt, false, false}; }

    const std::optional<QString> &sequence() const { return m_sequence; }
    bool isLocalScroll() const { return m_localScroll; }
    bool up() const { return m_up; }

    QString toString() const;
    friend bool operator==(const TerminalPageKeyDecision &, const TerminalPageKeyDecision &) = default;

private:
    TerminalPageKeyDecision(std::optional<QString> sequence, bool localScroll, bool up)
        : m_sequence(std::move(sequence)), m_localScroll(localScroll), m_up(up) {}

    std::optional<QString> m_sequence;
    bool m_localScroll = false;
    bool m_up = false;
};

size_t qHash(const TerminalPageKeyDecision &decision, size_t seed = 0);

// In the normal buffer the page keys scroll the scroll-back; a full-screen program in the alternate
// buffer gets ESC [5~ / ESC [6~. Any of Ctrl, Alt or Meta leaves the key to the emulator, and so does
// Shift in the alternate buffer.
TerminalPageKeyDecision terminalPageKeyDecision(TerminalPageKey key, bool altBuffer, bool alt, bool ctrl,
                                                bool meta = false, bool shift = false);

// The scroll offset one page away: nine tenths of the viewport, clamped to the extent.
double terminalPageScrollTarget(bool up, double maxExtent, double minExtent, double offset, double viewport);

enum class TerminalKeyFallbackAction { none, insert };

struct TerminalKeyFallback {
    TerminalKeyFallbackAction action = TerminalKeyFallbackAction::none;
    // Set only for insert.
    std::optional<QString> character;

    static TerminalKeyFallback none() { return {}; }
    static TerminalKeyFallback insert(const QString &c) { return {TerminalKeyFallbackAction::insert, c}; }

    QString toString() const;
    friend bool operator==(const TerminalKeyFallback &, const TerminalKeyFallback &) = default;
};

// Whether a key's printable character is typed as it is: plain, Shift-ed, with Alt alone or with Ctrl
// and Alt together (AltGr); never with Meta, with Ctrl alone, or for a dead key on its own.
TerminalKeyFallback terminalKeyFallback(const std::optional<QString> &character, bool alt, bool ctrl, bool deadKey,
                                        bool meta, bool spaceKey);

// Tells whether a character is produced by a dead key of the current keyboard layout.
class DeadKeyProbe {
public:
    virtual ~DeadKeyProbe() = default;
    virtual bool isDeadKeyChar(const QString &text) = 0;
};

// The probe of this platform. On Linux the input method composes dead keys before the view sees
// them, so no character is ever a dead key here.
DeadKeyProbe &platformDeadKeys();

// Every code unit is at least 32 and not 127.
bool isPrintableTerminalText(const QString &text);

// A key event as the rules see it.
struct TerminalKeyEvent {
    enum class Type { press, repeat, release };
    Type type = Type::press;
    // A Qt::Key value.
    int key = 0;
    // The text the event carries (may be empty or a control character).
    QString text;
    bool shift = false;
    bool ctrl = false;
    bool alt = false;
    bool meta = false;
    // The key is on the numeric keypad.
    bool keypad = false;
};

// What the view does with a key event.
struct TerminalKeyDecision {
    enum class Kind {
        // The rules leave the event to the emulator's key encoding (key-ups, control keys, Ctrl
        // combinations, a dead key waiting for the input method).
        passOn,
        // Copy the selection (without one the key does nothing).
        copy,
        // Paste the clipboard through the paste path (question for several lines, bracketed paste).
        paste,
        // Type `text` through the terminal's text input.
        type,
        // Send `text` to the remote side as it is.
        send,
        // Scroll the view a page (`up`).
        scrollPage,
    };
    Kind kind = Kind::passOn;
    QString text;
    bool up = false;

    friend bool operator==(const TerminalKeyDecision &, const TerminalKeyDecision &) = default;
};

// The rule chain for one key event. deadKeyTest answers whether a character is a dead key.
TerminalKeyDecision decideTerminalKey(const TerminalKeyEvent &event, bool altBuffer,
                                      const std::function<bool(const QString &)> &deadKeyTest);

// The emulator key of a Qt key (keypad keys only when `keypad`), or nothing for a character key.
std::optional<TerminalKey> terminalKeyFor(int qtKey, bool keypad);

}  // namespace qo
