#pragma once

// The glossary: sections of short entries explaining the terms the user meets in the program. Its
// contents ship as one JSON file per language in the program's resources
// (":/assets/glossary/<language>.json"):
//
//   {"sections": [{"id": "…", "title": "…", "entries": [{"id", "icon", "title", "body"}, …]}, …]}
//
// Every key listed is required with that type (other keys are ignored); a file that breaks this
// is unusable as a whole. loadGlossary() takes the file of the interface's language, else the
// English one, else gives an empty glossary: it never fails.
//
//   const GlossaryData data = loadGlossary(u"de"_s);            // German, or English
//   label->setPixmap(kit::icon(glossaryIcon(entry.icon)) …);    // a known icon name, else help_outline

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <functional>
#include <optional>
#include <stdexcept>

namespace qo {

// A glossary file that does not have the required shape.
class GlossaryFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct GlossaryEntry {
    QString id;
    QString icon;
    QString title;
    QString body;
    static GlossaryEntry fromJson(const QJsonObject &map);
    friend bool operator==(const GlossaryEntry &, const GlossaryEntry &) = default;
};

struct GlossarySection {
    QString id;
    QString title;
    QList<GlossaryEntry> entries;
    static GlossarySection fromJson(const QJsonObject &map);
    friend bool operator==(const GlossarySection &, const GlossarySection &) = default;
};

struct GlossaryData {
    QList<GlossarySection> sections;
    static GlossaryData fromJson(const QJsonObject &map);
    friend bool operator==(const GlossaryData &, const GlossaryData &) = default;
};

// Reads an asset by its path ("assets/glossary/en.json"); none when there is no such asset.
using AssetReader = std::function<std::optional<QByteArray>(const QString &path)>;
// The program's own resources.
std::optional<QByteArray> readBundledAsset(const QString &path);

// The glossary in the language (a code such as "de" or a locale name such as "de_DE"), falling
// back to English, then to an empty one.
GlossaryData loadGlossary(const QString &locale, const AssetReader &assets = readBundledAsset);

// The icon-font name to draw for an entry's icon name: the glyph of that name (the filled one for
// an "_outlined" or "_rounded" name) for the names the glossary uses, "help_outline" for any other.
QString glossaryIcon(const QString &name);
// The icon names the glossary knows, in table order.
QStringList glossaryIconNames();

}  // namespace qo
