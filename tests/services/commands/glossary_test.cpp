// The glossary loader: the user's language, else English, else nothing; and the icon table.

#include "services/commands/glossary.h"

#include "support/process_util.h"
#include "support/qt_print.h"

#include <QFile>

#include <gtest/gtest.h>

namespace qo {
namespace {

using namespace Qt::StringLiterals;

// Assets from the fixture folder: `files` maps an asset name ("en.json") to a fixture file.
AssetReader fixtures(QHash<QString, QString> files) {
    return [files](const QString &path) -> std::optional<QByteArray> {
        const QString name = path.section(u'/', -1);
        if (!path.startsWith(u"assets/glossary/"_s) || !files.contains(name)) return std::nullopt;
        return test::readFileBytes(QStringLiteral(QO_GLOSSARY_FIXTURES "/") + files.value(name));
    };
}

QStringList sectionIds(const GlossaryData &d) {
    QStringList ids;
    for (const auto &s : d.sections) ids << s.id;
    return ids;
}

TEST(GlossaryTest, ReadsTheFileInOrderAndIgnoresUnknownKeys) {
    const GlossaryData d = loadGlossary(u"en"_s, fixtures({{u"en.json"_s, u"en.json"_s}}));
    ASSERT_EQ(sectionIds(d), (QStringList{u"basics"_s, u"empty"_s}));
    ASSERT_EQ(d.sections[0].entries.size(), 3);
    EXPECT_EQ(d.sections[0].title, u"Basics"_s);
    EXPECT_EQ(d.sections[0].entries[0], (GlossaryEntry{u"ssh"_s, u"lock"_s, u"SSH"_s, u"Secure shell."_s}));
    EXPECT_TRUE(d.sections[1].entries.isEmpty());
}

TEST(GlossaryTest, FallsBackToEnglishThenToNothing) {
    const QString english = u"en.json"_s;
    const struct {
        const char *what;
        QString locale;
        QHash<QString, QString> files;
        QStringList sections;
    } cases[] = {
        {"no German file", u"de_DE"_s, {{u"en.json"_s, english}}, {u"basics"_s, u"empty"_s}},
        {"German entry without body",
         u"de"_s,
         {{u"de.json"_s, u"de_missing_body.json"_s}, {u"en.json"_s, english}},
         {u"basics"_s, u"empty"_s}},
        {"broken German",
         u"de"_s,
         {{u"de.json"_s, u"broken.json"_s}, {u"en.json"_s, english}},
         {u"basics"_s, u"empty"_s}},
        {"broken English", u"en"_s, {{u"en.json"_s, u"broken.json"_s}}, {}},
        {"nothing at all", u"fr"_s, {}, {}},
    };
    for (const auto &c : cases) EXPECT_EQ(sectionIds(loadGlossary(c.locale, fixtures(c.files))), c.sections) << c.what;
}

TEST(GlossaryTest, RejectsFilesOfTheWrongShape) {
    const struct {
        const char *what;
        QByteArray json;
    } cases[] = {
        {"array at the top", R"([{"sections": []}])"},
        {"no sections", R"({"entries": []})"},
        {"sections not a list", R"({"sections": {}})"},
        {"title a number", R"({"sections": [{"id": "a", "title": 1, "entries": []}]})"},
        {"entry not an object", R"({"sections": [{"id": "a", "title": "A", "entries": ["x"]}]})"},
    };
    for (const auto &c : cases) {
        const AssetReader reader = [&c](const QString &) -> std::optional<QByteArray> { return c.json; };
        EXPECT_TRUE(loadGlossary(u"en"_s, reader).sections.isEmpty()) << c.what;
    }
}

TEST(GlossaryTest, IconNamesMatchExactly) {
    EXPECT_EQ(glossaryIconNames().size(), 44);
    const struct {
        QString name;
        QString icon;
    } cases[] = {
        {u"lock"_s, u"lock"_s},
        {u"timer_outlined"_s, u"timer"_s},
        {u"warning_amber_rounded"_s, u"warning_amber"_s},
        {u"sticky_note_2_outlined"_s, u"sticky_note_2"_s},
        {u"help_outline"_s, u"help_outline"_s},
        {u"Lock"_s, u"help_outline"_s},
        {u""_s, u"help_outline"_s},
        {u"lock "_s, u"help_outline"_s},
    };
    for (const auto &c : cases) EXPECT_EQ(glossaryIcon(c.name), c.icon) << c.name.toStdString();
}

TEST(GlossaryTest, TheShippedEnglishFileLoads) {
    const GlossaryData d = loadGlossary(u"en_US"_s);
    ASSERT_FALSE(d.sections.isEmpty());
    for (const auto &s : d.sections) {
        for (const auto &e : s.entries) EXPECT_TRUE(glossaryIconNames().contains(e.icon)) << e.id.toStdString();
    }
    // A language without a file of its own shows the English one; German has its own.
    EXPECT_EQ(loadGlossary(u"ko"_s), d);
    const GlossaryData german = loadGlossary(u"de_DE"_s);
    ASSERT_EQ(german.sections.size(), d.sections.size());
    EXPECT_NE(german.sections.first().title, d.sections.first().title);
}

}  // namespace
}  // namespace qo
