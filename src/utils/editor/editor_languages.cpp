#include "utils/editor/editor_languages.h"

#include <QHash>

namespace qo {

namespace {

const QHash<QString, EditorLanguage> &byExtension() {
    static const QHash<QString, EditorLanguage> table = [] {
        QHash<QString, EditorLanguage> t;
        const auto add = [&t](std::initializer_list<const char *> extensions, const char *id, const char *label) {
            for (const char *e : extensions)
                t.insert(QString::fromLatin1(e), EditorLanguage{QString::fromLatin1(id), QString::fromLatin1(label)});
        };
        add({"dart"}, "dart", "Dart");
        add({"py"}, "python", "Python");
        add({"sh", "bash", "zsh"}, "bash", "Shell");
        add({"yaml", "yml"}, "yaml", "YAML");
        add({"json"}, "json", "JSON");
        add({"js", "mjs", "cjs"}, "javascript", "JavaScript");
        add({"ts"}, "typescript", "TypeScript");
        add({"c", "h"}, "c", "C");
        add({"cpp", "cc", "cxx", "hpp"}, "cpp", "C++");
        add({"cs"}, "csharp", "C#");
        add({"go"}, "go", "Go");
        add({"rs"}, "rust", "Rust");
        add({"java"}, "java", "Java");
        add({"kt", "kts"}, "kotlin", "Kotlin");
        add({"swift"}, "swift", "Swift");
        add({"rb"}, "ruby", "Ruby");
        add({"php"}, "php", "PHP");
        add({"md", "markdown"}, "markdown", "Markdown");
        add({"xml", "svg", "plist"}, "xml", "XML");
        add({"html", "htm"}, "xml", "HTML");
        add({"css"}, "css", "CSS");
        add({"scss", "sass"}, "scss", "SCSS");
        add({"sql"}, "sql", "SQL");
        add({"ini", "cfg", "conf"}, "ini", "INI");
        add({"toml"}, "ini", "TOML");
        add({"properties", "env"}, "properties", "Properties");
        add({"diff", "patch"}, "diff", "Diff");
        return t;
    }();
    return table;
}

}  // namespace

std::optional<EditorLanguage> languageForPath(const QString &path) {
    const QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    if (name.toLower() == QLatin1String("dockerfile"))
        return EditorLanguage{QStringLiteral("dockerfile"), QStringLiteral("Dockerfile")};
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0 || dot == name.size() - 1) return std::nullopt;
    const auto it = byExtension().constFind(name.mid(dot + 1).toLower());
    if (it == byExtension().constEnd()) return std::nullopt;
    return *it;
}

}  // namespace qo
