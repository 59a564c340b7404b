#include "utils/notes/note_checklist.h"

#include "utils/text/ecma_regex.h"

#include <QRegularExpression>
#include <QStringList>

namespace qo {

namespace {

const QRegularExpression &checkboxPattern() {
    static const QRegularExpression re(QStringLiteral("^(" QO_ECMA_SPACE "*)- \\[( |x|X)\\] (" QO_ECMA_DOT "*)\\z"));
    return re;
}

bool isBlank(QChar c) { return c.isSpace() || c == QChar(0xFEFF); }

QString trimRight(const QString &s) {
    qsizetype end = s.size();
    while (end > 0 && isBlank(s.at(end - 1))) --end;
    return s.left(end);
}

}  // namespace

bool isChecklistLine(const QString &line) { return checkboxPattern().match(line).hasMatch(); }

ChecklistProgress checklistProgress(const QString &body) {
    ChecklistProgress p;
    for (const QString &line : body.split(QLatin1Char('\n'))) {
        const auto m = checkboxPattern().match(line);
        if (!m.hasMatch()) continue;
        ++p.total;
        if (m.captured(2) != QLatin1String(" ")) ++p.done;
    }
    return p;
}

QString toggleChecklistLine(const QString &body, int index) {
    QStringList lines = body.split(QLatin1Char('\n'));
    if (index < 0 || index >= lines.size()) return body;
    const auto m = checkboxPattern().match(lines.at(index));
    if (!m.hasMatch()) return body;
    const QString mark = m.captured(2) == QLatin1String(" ") ? QStringLiteral("x") : QStringLiteral(" ");
    lines[index] = m.captured(1) + QStringLiteral("- [") + mark + QStringLiteral("] ") + m.captured(3);
    return lines.join(QLatin1Char('\n'));
}

QString appendToBody(const QString &body, const QString &text, bool asChecklist) {
    QString addition = trimRight(text);
    if (asChecklist) {
        QStringList items;
        for (const QString &raw : addition.split(QLatin1Char('\n'))) {
            const QString line = raw.trimmed();
            if (line.isEmpty()) continue;
            items << (isChecklistLine(line) ? line : QStringLiteral("- [ ] ") + line);
        }
        addition = items.join(QLatin1Char('\n'));
    }
    const QString kept = trimRight(body);
    if (kept.isEmpty()) return addition;
    return kept + QStringLiteral("\n\n") + addition;
}

}  // namespace qo
