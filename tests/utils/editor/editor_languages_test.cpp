// The editor's language by file name: the extension table, the Dockerfile rule and names without a
// usable extension.

#include "utils/editor/editor_languages.h"

#include "support/qt_print.h"

#include <gtest/gtest.h>

namespace qo {
namespace {

struct LanguageCase {
    const char *path;
    const char *id;     // nullptr: plain text
    const char *label;
};

TEST(EditorLanguagesTest, ChoosesByNameAndExtension) {
    const LanguageCase cases[] = {
        {"/opt/app/Dockerfile", "dockerfile", "Dockerfile"},
        {"dockerfile", "dockerfile", "Dockerfile"},
        {"Dockerfile.prod", nullptr, nullptr},
        {"main.PY", "python", "Python"},
        {"/srv/run.sh", "bash", "Shell"},
        {"backup.tar.gz", nullptr, nullptr},
        {"README", nullptr, nullptr},
        {"/etc/app/.env", nullptr, nullptr},
        {"prod.env", "properties", "Properties"},
        {"notes.", nullptr, nullptr},
        {"a.b/c", nullptr, nullptr},
        {"page.html", "xml", "HTML"},
        {"config.toml", "ini", "TOML"},
        {"x.hpp", "cpp", "C++"},
        {"fix.patch", "diff", "Diff"},
    };
    for (const LanguageCase &c : cases) {
        const std::optional<EditorLanguage> language = languageForPath(QString::fromLatin1(c.path));
        if (!c.id) {
            EXPECT_FALSE(language.has_value()) << c.path;
            continue;
        }
        ASSERT_TRUE(language.has_value()) << c.path;
        EXPECT_EQ(language->id, QString::fromLatin1(c.id)) << c.path;
        EXPECT_EQ(language->label, QString::fromLatin1(c.label)) << c.path;
    }
}

}  // namespace
}  // namespace qo
