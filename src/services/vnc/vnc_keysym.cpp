#include "services/vnc/vnc_keysym.h"

#include <Qt>

namespace qo {

std::optional<quint32> keysymForLogicalKey(const VncLogicalKey &key) {
    const bool right = key.rightSide;
    switch (key.key) {
    case Qt::Key_Backspace: return 0xFF08;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return 0xFF09;  // Shift+Tab arrives as Backtab
    case Qt::Key_Return:
    case Qt::Key_Enter: return 0xFF0D;  // the keypad's Enter too
    case Qt::Key_Escape: return 0xFF1B;
    case Qt::Key_Delete: return 0xFFFF;
    case Qt::Key_Insert: return 0xFF63;
    case Qt::Key_Home: return 0xFF50;
    case Qt::Key_End: return 0xFF57;
    case Qt::Key_PageUp: return 0xFF55;
    case Qt::Key_PageDown: return 0xFF56;
    case Qt::Key_Space: return key.keypad ? std::nullopt : std::optional<quint32>(0x0020);
    case Qt::Key_Left: return 0xFF51;
    case Qt::Key_Up: return 0xFF52;
    case Qt::Key_Right: return 0xFF53;
    case Qt::Key_Down: return 0xFF54;
    case Qt::Key_Shift: return right ? 0xFFE2 : 0xFFE1;
    case Qt::Key_Control: return right ? 0xFFE4 : 0xFFE3;
    case Qt::Key_Alt: return right ? 0xFFEA : 0xFFE9;
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
        return (right || key.key == Qt::Key_Super_R) ? 0xFFEC : 0xFFEB;
    default: break;
    }
    if (key.key >= Qt::Key_F1 && key.key <= Qt::Key_F12) return 0xFFBE + quint32(key.key - Qt::Key_F1);
    return std::nullopt;
}

std::optional<quint32> physicalKeysym(const VncLogicalKey &key) {
    if (auto sym = keysymForLogicalKey(key)) return sym;
    // The label of a printable key is its Qt::Key value: one character, capital for letters. Keypad
    // keys have longer labels ("Numpad 1") and give none.
    if (key.keypad) return std::nullopt;
    const int c = key.key;
    if (c >= 0x41 && c <= 0x5A) return quint32(c + 0x20);
    if (c >= 0x20 && c <= 0x7E) return quint32(c);
    return std::nullopt;
}

}  // namespace qo
