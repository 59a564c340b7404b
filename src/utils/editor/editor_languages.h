#pragma once

// The highlighting language of a remote file, chosen from its name: the editor's status bar shows
// the label and its view highlights with the lexer named by the id.

#include <QString>

#include <optional>

namespace qo {

struct EditorLanguage {
    // The grammar's name ("python", "bash", "xml" …).
    QString id;
    // What the status bar shows ("Python", "Shell", "HTML" …).
    QString label;
    bool operator==(const EditorLanguage &) const = default;
};

// The language of the file at `path`, or none for plain text: "Dockerfile" in any case by name,
// otherwise by the lower-cased extension after the last dot of the file name (none for names such as
// ".env", "README" or "notes.").
std::optional<EditorLanguage> languageForPath(const QString &path);

}  // namespace qo
