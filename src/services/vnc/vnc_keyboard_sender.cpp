#include "services/vnc/vnc_keyboard_sender.h"

namespace qo {

namespace {

// Synthesised events carry no scan code; fall back to the logical key so presses and releases of
// the same key still meet.
quint64 physicalId(const VncKeyInput &input) {
    if (input.physicalKey != 0) return input.physicalKey;
    return (quint64(1) << 40) | (quint64(input.key.keypad) << 33) | (quint64(input.key.rightSide) << 32) | quint32(input.key.key);
}

}  // namespace

std::optional<quint32> keysymForTypedText(const QString &text) {
    if (text.size() != 1) return std::nullopt;
    const char16_t c = text.at(0).unicode();
    if (c < 0x20 || c == 0x7F) return std::nullopt;
    if (c <= 0xFF) return quint32(c);
    if (QChar::isSurrogate(c)) return std::nullopt;
    return 0x01000000u + c;
}

void VncKeyboardSender::emitKey(bool down, quint32 keysym) const {
    if (m_sender) m_sender(down, keysym);
}

bool VncKeyboardSender::handleKey(const VncKeyInput &input) {
    if (input.autoRepeat) return false;
    const quint64 id = physicalId(input);
    if (!input.down) {
        if (auto it = m_pressed.find(id); it != m_pressed.end()) {
            const quint32 keysym = it->second;
            m_pressed.erase(it);
            emitKey(false, keysym);
            return true;
        }
        auto keysym = physicalKeysym(input.key);
        if (!keysym) return false;
        emitKey(false, *keysym);
        return true;
    }
    auto keysym = physicalKeysym(input.key);
    // A letter typed as a capital (Shift or Caps Lock) goes out as the capital's keysym: servers
    // that reproduce the keysym exactly would otherwise type it in lower case.
    if (keysym && *keysym >= 'a' && *keysym <= 'z' && input.text.size() == 1 && input.text.at(0) == QChar(*keysym - 0x20))
        keysym = *keysym - 0x20;
    if (!keysym) keysym = keysymForTypedText(input.text);
    if (!keysym) return false;
    if (auto it = m_pressed.find(id); it != m_pressed.end() && it->second != *keysym) emitKey(false, it->second);
    m_pressed[id] = *keysym;
    emitKey(true, *keysym);
    return true;
}

void VncKeyboardSender::releaseAll() {
    auto pressed = std::exchange(m_pressed, {});
    for (const auto &[id, keysym] : pressed) emitKey(false, keysym);
}

}  // namespace qo
