#pragma once

// The placeholders of a snippet's body: two opening braces, optional white space, a name (an ASCII
// letter or underscore, then letters, digits and underscores; case matters), optional white space
// and two closing braces. "{{ lines }}" and "{{file}}" are placeholders; "{{my-var}}",
// "{{ 9lives }}", "{{ }}" and single braces are plain text.
//
//   SnippetTemplate::extractVariables(u"tail -n {{lines}} /var/log/{{file}}")  // lines, file
//   SnippetTemplate::render(body, {{u"lines"_s, u"50"_s}})                      // one pass, no quoting
//
// Values go in as they are: a snippet is the user's own command for the user's own terminal. The
// rendered text is not scanned again, so a value that looks like a placeholder stays literal.

#include <QHash>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

namespace qo {

class SnippetTemplate {
public:
    // The names of all placeholders, each once, in the order of first appearance.
    static QStringList extractVariables(const QString &body);
    // The body with every placeholder whose name the map holds replaced by its value; other
    // placeholders stay exactly as written, blanks included.
    static QString render(const QString &body, const QHash<QString, QString> &values);
    // The compiled pattern, made once; group 1 is the name.
    static const QRegularExpression &pattern();
};

}  // namespace qo
