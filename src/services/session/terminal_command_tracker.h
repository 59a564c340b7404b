#pragma once

#include <QString>
#include <QStringList>

namespace qo {

// Rebuilds the command lines a user types from the raw input a terminal sends: printable characters,
// line editing keys and line ends, skipping escape sequences such as cursor keys. It sees keyboard
// input only, not the shell's echo, completion or history, so a line can differ from what the shell
// runs (after Tab completion or a recall with the Up key).
class TerminalCommandTracker {
public:
    // Processes the text and returns the command lines it completed, in order (often none). State
    // carries over between calls, so a sequence split across two calls is handled.
    QStringList feed(const QString &text);
    // A line is being typed: something was typed since the last line end, Ctrl-C or Ctrl-U.
    bool hasPendingLine() const { return !m_line.isEmpty(); }

private:
    // inMouseReport: the three characters after "ESC [ M" (an X10 or UTF-8 mouse report).
    enum class EscState { none, afterEsc, inCsi, inSs3, inMouseReport };

    void handle(char32_t c, QStringList &completed);

    QString m_line;
    EscState m_escState = EscState::none;
    int m_csiLength = 0;    // characters after "ESC [" so far
    int m_mouseLeft = 0;    // characters of a mouse report still to skip
};

}  // namespace qo
