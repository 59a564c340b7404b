#pragma once

#include <QtGlobal>

#include <optional>

namespace qo {

// A key as the window system names it, reduced to what the keysym mapping needs.
struct VncLogicalKey {
    int key = 0;             // a Qt::Key value
    bool keypad = false;     // the key sits on the numeric keypad
    bool rightSide = false;  // the right-hand key of a modifier pair (Shift, Control, Alt, Meta)
};

// The X11 keysym of a non-printing key (editing and navigation keys, F1–F12, modifiers), or none.
std::optional<quint32> keysymForLogicalKey(const VncLogicalKey &key);

// keysymForLogicalKey, else the keysym of the key's printable label: letters always lower case
// (the server combines them with Shift itself), other ASCII characters as they are; else none.
std::optional<quint32> physicalKeysym(const VncLogicalKey &key);

}  // namespace qo
