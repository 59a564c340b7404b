// Placeholders of snippet bodies: what counts as one, and a single rendering pass.

#include "services/commands/snippet_template.h"

#include "support/qt_print.h"

#include <gtest/gtest.h>

namespace qo {
namespace {

using namespace Qt::StringLiterals;

TEST(SnippetTemplateTest, FindsEachVariableOnceInOrderOfFirstUse) {
    const struct {
        QString body;
        QStringList names;
    } cases[] = {
        {u"tail -n {{lines}} /var/log/{{file}}"_s, {u"lines"_s, u"file"_s}},
        {u"{{ a }} {{a}} {{b}}"_s, {u"a"_s, u"b"_s}},
        {u"{{\ta\n}}"_s, {u"a"_s}},
        {u"{{\u00a0x\u2028}} {{\ufeffy}}"_s, {u"x"_s, u"y"_s}},  // Unicode blanks count as blanks
        {u"{{{a}}}"_s, {u"a"_s}},
        {u"{{A}} {{a}} {{_x9}}"_s, {u"A"_s, u"a"_s, u"_x9"_s}},
        {u"{{ 9lives }} {{my-var}} {{a.b}} {{ }} {a} {{}}"_s, {}},
        {u"no placeholders"_s, {}},
    };
    for (const auto &c : cases) EXPECT_EQ(SnippetTemplate::extractVariables(c.body), c.names) << c.body.toStdString();
}

TEST(SnippetTemplateTest, RendersInOnePassAndKeepsUnknownNamesAsWritten) {
    const QHash<QString, QString> values{{u"lines"_s, u"50"_s}, {u"file"_s, u"syslog"_s}};
    const struct {
        QString body;
        QHash<QString, QString> values;
        QString expected;
    } cases[] = {
        {u"tail -n {{lines}} /var/log/{{file}}"_s, values, u"tail -n 50 /var/log/syslog"_s},
        {u"{{ a }}"_s, {}, u"{{ a }}"_s},
        {u"[{{\ta\n}}]"_s, {}, u"[{{\ta\n}}]"_s},
        {u"[{{ a }}]"_s, {{u"a"_s, u""_s}}, u"[]"_s},
        {u"{{{a}}}"_s, {{u"a"_s, u"x"_s}}, u"{x}"_s},
        // The inserted value is not read again.
        {u"{{a}} {{b}}"_s, {{u"a"_s, u"{{b}}"_s}, {u"b"_s, u"B"_s}}, u"{{b}} B"_s},
        // Values go in as typed, quotes and all.
        {u"echo {{msg}}"_s, {{u"msg"_s, u"'$(x)' \"y\""_s}}, u"echo '$(x)' \"y\""_s},
        {u"{{ 9lives }} {{my-var}} {{ }}"_s,
         {{u"9lives"_s, u"x"_s}, {u"my-var"_s, u"x"_s}},
         u"{{ 9lives }} {{my-var}} {{ }}"_s},
        {u"{{A}}/{{a}}"_s, {{u"a"_s, u"low"_s}}, u"{{A}}/low"_s},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SnippetTemplate::render(c.body, c.values), c.expected) << c.body.toStdString();
}

}  // namespace
}  // namespace qo
