#include "services/recording/ansi_stripper.h"

namespace qo {

namespace {

constexpr char16_t kNul = 0x00;
constexpr char16_t kBel = 0x07;
constexpr char16_t kEsc = 0x1B;
constexpr char16_t kCsi = 0x9B;
constexpr char16_t kOsc = 0x9D;

bool isCsiFinal(char16_t c) { return c >= 0x40 && c <= 0x7E; }
bool isIntermediate(char16_t c) { return c >= 0x20 && c <= 0x2F; }

}  // namespace

QString AnsiStripper::strip(const QString &chunk) {
    QString out;
    out.reserve(chunk.size());
    for (const QChar qc : chunk) {
        const char16_t c = qc.unicode();
        switch (m_state) {
        case State::text:
            if (c == kEsc) {
                m_state = State::escape;
            } else if (c == kCsi) {
                m_state = State::csi;
            } else if (c == kOsc) {
                m_state = State::osc;
            } else if (c != kNul && c != kBel) {
                out.append(qc);
            }
            break;
        case State::escape:
            if (c == u'[') {
                m_state = State::csi;
            } else if (c == u']') {
                m_state = State::osc;
            } else if (isIntermediate(c)) {
                // ESC "(" "B" and the like: the character after the intermediates ends it.
                m_state = State::escapeIntermediate;
            } else {
                m_state = State::text;
            }
            break;
        case State::escapeIntermediate:
            if (!isIntermediate(c)) m_state = State::text;
            break;
        case State::csi:
            if (isCsiFinal(c)) m_state = State::text;
            break;
        case State::osc:
            if (c == kBel) {
                m_state = State::text;
            } else if (c == kEsc) {
                m_state = State::oscEscape;
            }
            break;
        case State::oscEscape:
            if (c == u'\\' || c == kBel) {
                m_state = State::text;
            } else if (c != kEsc) {
                m_state = State::osc;
            }
            break;
        }
    }
    return out;
}

QString stripAnsi(const QString &text) { return AnsiStripper().strip(text); }

}  // namespace qo
