#pragma once

#include <QString>

#include "services/vnc/vnc_keysym.h"

#include <functional>
#include <map>

namespace qo {

// One key event of the viewer.
struct VncKeyInput {
    bool down = false;
    bool autoRepeat = false;
    VncLogicalKey key;
    quint32 physicalKey = 0;  // the key's scan code; 0 when the platform gives none
    QString text;             // the typed character(s); empty on key-up
};

// Sends one VNC view's keys to its worker. Remembers which keysym went down for each physical key
// and releases exactly that one, so a key found only through its typed character (whose release
// carries no character) never stays pressed on the server.
class VncKeyboardSender {
public:
    using KeySender = std::function<void(bool down, quint32 key)>;

    explicit VncKeyboardSender(KeySender sender) : m_sender(std::move(sender)) {}

    // Sends one key event as it is.
    void emitKey(bool down, quint32 keysym) const;

    // One viewer key event: repeats are not sent (a held key is one press and one release); a press
    // sends the key's keysym (a letter typed as a capital as the capital), or that of its typed
    // character; a release sends what its press sent.
    // False when nothing was sent, so the event can go on to the window.
    bool handleKey(const VncKeyInput &input);

    // Releases every key still pressed on the server: the viewer lost the keyboard or is closing.
    void releaseAll();

    bool hasPressedKeys() const { return !m_pressed.empty(); }

private:
    KeySender m_sender;
    std::map<quint64, quint32> m_pressed;  // physical key → keysym sent down
};

// The keysym of a typed character: Latin-1 characters (not control characters) are their own keysym,
// other characters of the basic plane use X11's Unicode keysyms (0x01000000 + code point). None for
// anything else (several characters, surrogates, controls).
std::optional<quint32> keysymForTypedText(const QString &text);

}  // namespace qo
