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
    enum class EscState { none, afterEsc, inCsi };

    void handle(char32_t c, QStringList &completed);

    QString m_line;
    EscState m_escState = EscState::none;
};

}  // namespace qo
