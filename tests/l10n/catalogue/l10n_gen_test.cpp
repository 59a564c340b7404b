// The catalogue generator refuses faulty language files, so a broken translation stops the build.

#include "support/process_util.h"
#include "support/qt_print.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace qo {
namespace {

// A two-key catalogue: "a" with one text placeholder, "b" a plural message, "c" a fixed text.
const char kEnglish[] = R"({"a": "A {0}", "b": {"one": "1 b", "other": "{0} b"}, "c": "C"})";
const char kMessages[] =
    R"({"messages": {"a": {"params": ["String"]}, "b": {"params": ["int"], "plural": true}},
        "sameInEveryLanguage": [], "equalTo": {}})";

struct GenResult {
    int exitCode;
    QString errors;
    QStringList written;
};

GenResult generate(const QString &lang, const QByteArray &content) {
    QTemporaryDir dir;
    auto write = [&](const QString &name, const QByteArray &bytes) {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    };
    write(QStringLiteral("en.json"), kEnglish);
    write(QStringLiteral("messages.json"), kMessages);
    write(lang + QStringLiteral(".json"), content);
    const QString out = dir.filePath(QStringLiteral("out"));
    const test::CommandResult r =
        test::runCommand(QStringLiteral(QO_L10N_GEN), {dir.path(), out, QStringLiteral("en"), lang});
    return {r.exitCode, QString::fromUtf8(r.err), QDir(out).entryList(QDir::Files, QDir::Name)};
}

TEST(L10nGen, WritesTheCatalogueForSoundFiles) {
    const GenResult de = generate(QStringLiteral("de"), R"({"a": "A-de {0}", "b": {"one": "1 b-de", "other": "{0} b-de"}, "c": "C-de"})");
    EXPECT_EQ(de.exitCode, 0) << de.errors.toStdString();
    EXPECT_EQ(de.written, QStringList({"app_localizations.cpp", "app_localizations.h", "app_localizations_de.cpp",
                                       "app_localizations_en.cpp"}));
    // Japanese has no one form, and a translation may put its placeholder anywhere.
    const GenResult ja = generate(QStringLiteral("ja"), R"({"a": "{0} の A", "b": {"other": "{0} 個"}, "c": "シー"})");
    EXPECT_EQ(ja.exitCode, 0) << ja.errors.toStdString();
}

TEST(L10nGen, StopsTheBuildOnAFaultyLanguageFile) {
    const struct {
        const char *lang;
        const char *content;
        const char *reported;
    } rows[] = {
        {"de", R"({"a": "A {0}", "b": {"one": "1", "other": "{0}"}})", "de.json: \"c\": missing"},
        {"de", R"({"a": "A {0}", "b": {"one": "1", "other": "{0}"}, "c": "C", "d": "D"})",
         "de.json: \"d\": is not a key of the catalogue"},
        {"de", R"({"a": "A {1}", "b": {"one": "1", "other": "{0}"}, "c": "C"})", "de.json: \"a\": has the placeholders"},
        {"de", R"({"a": "A", "b": {"one": "1", "other": "{0}"}, "c": "C"})", "de.json: \"a\": has the placeholders"},
        {"de", R"({"a": "A {0}", "b": {"one": "1", "other": "{0}"}, "c": "C {0}"})", "de.json: \"c\": has the placeholders"},
        {"de", R"({"a": "A {0} {name}", "b": {"one": "1", "other": "{0}"}, "c": "C"})", "de.json: \"a\": has a brace"},
        {"de", R"({"a": "A {0}", "b": {"other": "{0}"}, "c": "C"})", "de.json: \"b\": must have the forms \"one\" and \"other\""},
        {"de", R"({"a": "A {0}", "b": "{0} b", "c": "C"})", "de.json: \"b\": is a plural message"},
        {"de", R"({"a": "A {0}", "b": {"one": "1", "other": "b"}, "c": "C"})", "de.json: \"b\": has the placeholders"},
        {"de", R"({"a": "A {0}", "b": {"one": "1", "other": "{0}"}, "c": {"one": "C"}})", "de.json: \"c\": is not a plural"},
        {"ja", R"({"a": "A {0}", "b": {"one": "1", "other": "{0}"}, "c": "C"})", "ja.json: \"b\": must have only the form"},
        {"de", R"({"a": "A {0}", )", "de.json: is not valid JSON"},
        {"nl", R"({"a": "A {0}", "b": {"one": "1", "other": "{0}"}, "c": "C"})", "nl.json: is not one of the catalogue's"},
    };
    for (const auto &row : rows) {
        const GenResult r = generate(QString::fromLatin1(row.lang), row.content);
        EXPECT_EQ(r.exitCode, 1) << row.content;
        EXPECT_TRUE(r.errors.contains(QString::fromUtf8(row.reported))) << r.errors.toStdString();
        EXPECT_TRUE(r.written.isEmpty()) << row.content;
    }
}

}  // namespace
}  // namespace qo
