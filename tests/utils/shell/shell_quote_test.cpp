#include "utils/shell/shell_quote.h"

#include "support/process_util.h"

#include <gtest/gtest.h>

namespace qo {
namespace {

TEST(SingleQuoteTest, QuotesAsOneWord) {
    const struct {
        const char *input;
        const char *quoted;
    } cases[] = {
        {"", "''"},
        {"plain", "'plain'"},
        {"it's", R"('it'\''s')"},
        {"''", R"(''\'''\''')"},
        {R"($(rm -rf ~) `x` "y" \ *)", R"('$(rm -rf ~) `x` "y" \ *')"},
        {"a\nb", "'a\nb'"},
        {"ünï ✓", "'ünï ✓'"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(singleQuote(QString::fromUtf8(c.input)), QString::fromUtf8(c.quoted)) << c.input;
    }
}

// The real shell must read each quoted text back as exactly one word equal to the input.
TEST(SingleQuoteTest, ShellReadsBackTheSameWord) {
    const QStringList inputs{QString(),
                             QStringLiteral("it's"),
                             QStringLiteral("''"),
                             QStringLiteral("$HOME `id` $(id) \"q\" \\n ; | & *"),
                             QStringLiteral(" lead and trail "),
                             QStringLiteral("line\nbreak"),
                             QStringLiteral("ünï ✓")};
    for (const QString &input : inputs) {
        const QString script =
            QStringLiteral("set -- ") + singleQuote(input) + QStringLiteral("; printf '%s|%s' \"$#\" \"$1\"");
        const test::CommandResult r = test::runCommand(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script});
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        EXPECT_EQ(QString::fromUtf8(r.out), QStringLiteral("1|") + input) << input.toStdString();
    }
}

}  // namespace
}  // namespace qo
