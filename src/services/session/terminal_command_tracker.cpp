#include "services/session/terminal_command_tracker.h"

namespace qo {

namespace {

// White space as the shell-facing rules count it (the Unicode spaces, line separators and BOM).
bool isWhiteSpace(QChar c) {
    const char16_t u = c.unicode();
    return (u >= 0x09 && u <= 0x0D) || u == 0x20 || u == 0x85 || u == 0xA0 || u == 0x1680 ||
           (u >= 0x2000 && u <= 0x200A) || u == 0x2028 || u == 0x2029 || u == 0x202F || u == 0x205F ||
           u == 0x3000 || u == 0xFEFF;
}

QString trimmed(const QString &s) {
    qsizetype start = 0;
    qsizetype end = s.size();
    while (start < end && isWhiteSpace(s[start])) ++start;
    while (end > start && isWhiteSpace(s[end - 1])) --end;
    return s.mid(start, end - start);
}

}  // namespace

QStringList TerminalCommandTracker::feed(const QString &text) {
    QStringList completed;
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text[i].unicode();
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text[i], text[i + 1]);
            ++i;
        }
        handle(c, completed);
    }
    return completed;
}

void TerminalCommandTracker::handle(char32_t c, QStringList &completed) {
    switch (m_escState) {
    case EscState::afterEsc:
        // ESC [ and ESC O start a sequence; anything else is taken with the ESC (Alt+key adds nothing).
        m_escState = c == U'[' ? EscState::inCsi : c == U'O' ? EscState::inSs3 : EscState::none;
        m_csiLength = 0;
        return;
    case EscState::inCsi:
        ++m_csiLength;
        if (c == U'M' && m_csiLength == 1) {
            // "ESC [ M" with no parameters is a mouse report: three raw characters follow.
            m_escState = EscState::inMouseReport;
            m_mouseLeft = 3;
        } else if (c >= 64 && c <= 126) {
            m_escState = EscState::none;
        }
        return;
    case EscState::inSs3:
        if (c >= 64 && c <= 126) m_escState = EscState::none;
        return;
    case EscState::inMouseReport:
        if (--m_mouseLeft == 0) m_escState = EscState::none;
        return;
    case EscState::none:
        break;
    }
    switch (c) {
    case 27:
        m_escState = EscState::afterEsc;
        return;
    case 10:
    case 13: {
        const QString line = trimmed(m_line);
        if (!line.isEmpty()) completed.append(line);
        m_line.clear();
        return;
    }
    case 127:
    case 8:
        // One UTF-16 code unit, as the line is kept.
        m_line.chop(1);
        return;
    case 3:
    case 21:
        m_line.clear();
        return;
    case 23: {
        // Ctrl+W: the last word and the white space after it.
        qsizetype end = m_line.size();
        while (end > 0 && isWhiteSpace(m_line[end - 1])) --end;
        while (end > 0 && !isWhiteSpace(m_line[end - 1])) --end;
        m_line.truncate(end);
        return;
    }
    default:
        break;
    }
    if (c > 31) {
        if (c > 0xFFFF) {
            m_line.append(QString::fromUcs4(&c, 1));
        } else {
            m_line.append(QChar(static_cast<char16_t>(c)));
        }
    }
}

}  // namespace qo
