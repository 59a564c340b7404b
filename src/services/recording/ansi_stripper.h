#pragma once

#include <QString>

namespace qo {

// Removes terminal control sequences from output text so that a recording reads as plain text:
// CSI sequences (ESC "[" or U+009B up to a final character from "@" to "~"), OSC strings (ESC "]"
// or U+009D up to BEL or ESC "\"), other escapes (ESC, any intermediates from " " to "/", and one
// more character), NUL and BEL. Line ends, tabs, backspaces and other control characters stay.
//
// A sequence may be split between two chunks of output; the stripper remembers where it is, so the
// tail of a sequence at the start of the next chunk is dropped as well instead of showing as text.
class AnsiStripper {
public:
    QString strip(const QString &chunk);

private:
    enum class State { text, escape, escapeIntermediate, csi, osc, oscEscape };
    State m_state = State::text;
};

// The text of one chunk without control sequences; a sequence that the chunk does not finish is
// dropped up to the chunk's end.
QString stripAnsi(const QString &text);

}  // namespace qo
