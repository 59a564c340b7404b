#include "services/commands/snippet_template.h"

#include <QSet>

namespace qo {

const QRegularExpression &SnippetTemplate::pattern() {
    // \s with Unicode properties covers every Unicode space and line break; the byte-order mark is
    // white space to the template syntax as well, so it is added by hand.
    static const QRegularExpression re(QStringLiteral(R"(\{\{[\s\x{FEFF}]*([a-zA-Z_][a-zA-Z0-9_]*)[\s\x{FEFF}]*\}\})"),
                                       QRegularExpression::UseUnicodePropertiesOption);
    return re;
}

QStringList SnippetTemplate::extractVariables(const QString &body) {
    QStringList names;
    QSet<QString> seen;
    auto it = pattern().globalMatch(body);
    while (it.hasNext()) {
        const QString name = it.next().captured(1);
        if (seen.contains(name)) continue;
        seen.insert(name);
        names.append(name);
    }
    return names;
}

QString SnippetTemplate::render(const QString &body, const QHash<QString, QString> &values) {
    QString out;
    out.reserve(body.size());
    qsizetype at = 0;
    auto it = pattern().globalMatch(body);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        out += QStringView(body).mid(at, m.capturedStart() - at);
        const auto value = values.constFind(m.captured(1));
        out += value != values.constEnd() ? *value : m.captured(0);
        at = m.capturedEnd();
    }
    out += QStringView(body).mid(at);
    return out;
}

}  // namespace qo
