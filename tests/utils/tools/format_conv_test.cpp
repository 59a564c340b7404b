// Detecting, reading and writing the four document formats, with the converter's own YAML and XML
// writers and the bounds on what a document may grow into.

#include "utils/tools/format_conv.h"
#include "utils/tools/format_conv_values.h"

#include "support/qt_print.h"

#include <gtest/gtest.h>

namespace qo {
namespace {

using format_conv::decode;
using format_conv::toToml;
using format_conv::toXml;
using format_conv::toYaml;

PlainValue json(const char *text) { return PlainValue::parse(text); }

QString compact(const QString &text, std::optional<Fmt> source = std::nullopt) {
    return FormatConv::convert(text, source, false, Fmt::json);
}

FormatConvError errorOf(const std::function<void()> &work) {
    try {
        work();
    } catch (const FormatConvException &e) {
        return e.error();
    }
    ADD_FAILURE() << "no FormatConvException";
    return FormatConvError::empty;
}

TEST(FormatConvTest, DetectionTriesJsonXmlTomlThenYaml) {
    struct Row {
        const char *text;
        std::optional<Fmt> fmt;
    };
    const Row rows[] = {
        {"{\"a\": 1}", Fmt::json},  {" [1, 2] ", Fmt::json},      {"{a: 1}", Fmt::yaml},
        {"a = 1", Fmt::toml},       {"a: 1", Fmt::yaml},          {"<a>1</a>", Fmt::xml},
        {"42", std::nullopt},       {"\"text\"", std::nullopt},   {"word", std::nullopt},
        {"# only a comment", std::nullopt}, {"", std::nullopt},   {"- x\n- y", Fmt::yaml},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(FormatConv::detect(QString::fromUtf8(row.text)), row.fmt);
    }
}

TEST(FormatConvTest, XmlBecomesMapsWithAttributesRepeatedChildrenAndText) {
    const QString config = QStringLiteral(
        "<config port=\"22\"><!-- c --><host>a</host>note<host>b</host><![CDATA[ more]]></config>");
    EXPECT_EQ(compact(config), QStringLiteral(R"({"config":{"@port":"22","host":["a","b"],"#text":"note more"}})"));
    EXPECT_EQ(compact(QStringLiteral("<a/>")), QStringLiteral(R"({"a":""})"));
    EXPECT_EQ(compact(QStringLiteral("<x:r xmlns:x=\"u\"><x:item>1</x:item><i>1</i><i>2</i><i>3</i></x:r>")),
              QStringLiteral(R"({"x:r":{"@xmlns:x":"u","x:item":"1","i":["1","2","3"]}})"));
}

TEST(FormatConvTest, MapsBecomeXmlWithTheRootRule) {
    EXPECT_EQ(toXml(json(R"({"config":{"@port":"22","host":["a","b"],"#text":"note"}})")),
              QStringLiteral("<config port=\"22\">\n  <host>a</host>\n  <host>b</host>\n  note\n</config>"));
    EXPECT_EQ(toXml(json(R"({"a":1,"b":2})")), QStringLiteral("<root>\n  <a>1</a>\n  <b>2</b>\n</root>"));
    EXPECT_EQ(toXml(json("[1,2]")), QStringLiteral("<root>\n  <item>1</item>\n  <item>2</item>\n</root>"));
    EXPECT_EQ(toXml(json(R"({"a":null})")), QStringLiteral("<a/>"));
    EXPECT_EQ(toXml(json(R"({"a":[1,2]})")), QStringLiteral("<root>\n  <a>1</a>\n  <a>2</a>\n</root>"));
    EXPECT_EQ(toXml(json(R"({"t":"<&\"'>","@q":"\""})")),
              QStringLiteral("<root q=\"&quot;\">\n  <t>&lt;&amp;\"'&gt;</t>\n</root>"));
    EXPECT_EQ(toXml(json(R"({"x:item":2.0})")), QStringLiteral("<x:item>2.0</x:item>"));
    EXPECT_EQ(errorOf([] { toXml(json(R"({"1abc":1})")); }), FormatConvError::badXmlName);
    try {
        toXml(json(R"({"r":{"@1":"x"}})"));
        ADD_FAILURE();
    } catch (const FormatConvException &e) {
        EXPECT_EQ(e.message(), QStringLiteral("\"1\" no sirve como nombre de elemento XML"));
    }
    EXPECT_TRUE(FormatConv::isValidXmlName(QStringLiteral("_a.b-c·d")));
    EXPECT_FALSE(FormatConv::isValidXmlName(QStringLiteral("a b")));
    EXPECT_FALSE(FormatConv::isValidXmlName(QStringLiteral("-a")));
}

TEST(FormatConvTest, TomlNeedsATableWithoutNullsAndDatesComeOutInUtc) {
    EXPECT_EQ(errorOf([] { toToml(json(R"({"a":null})")); }), FormatConvError::nullNotInToml);
    try {
        toToml(json("[1,2]"));
        ADD_FAILURE();
    } catch (const FormatConvException &e) {
        EXPECT_EQ(e.error(), FormatConvError::notATable);
        EXPECT_EQ(e.message(), QStringLiteral("Un documento TOML es una tabla, no una lista"));
    }
    try {
        toToml(json("\"x\""));
        ADD_FAILURE();
    } catch (const FormatConvException &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Un documento TOML es una tabla, no un valor suelto"));
    }
    EXPECT_EQ(compact(QStringLiteral("a = 1979-05-27T07:32:00-08:00\nb = 1979-05-27\nc = 07:32:00\nd = 1979-05-27T07:32:00")),
              QStringLiteral(R"({"a":"1979-05-27T15:32:00Z","b":"1979-05-27","c":"07:32:00","d":"1979-05-27T07:32:00"})"));
    const QString toml = FormatConv::convert(QStringLiteral(R"({"name":"x","n":[1,2],"t":{"k":true}})"), std::nullopt, true, Fmt::toml);
    EXPECT_FALSE(toml.endsWith(QLatin1Char('\n')));
    EXPECT_EQ(compact(toml, Fmt::toml), QStringLiteral(R"({"n":[1,2],"name":"x","t":{"k":true}})"));
}

TEST(FormatConvTest, OurYamlWriterHangsMapsUnderDashesAndQuotesWhatWouldReadBackOtherwise) {
    EXPECT_EQ(toYaml(json(R"({"a":{"b":1},"c":[1,{"d":2,"e":3}],"f":[]})")),
              QStringLiteral("a:\n  b: 1\nc:\n  - 1\n  - d: 2\n    e: 3\nf: []"));
    EXPECT_EQ(toYaml(json("[[1,2],3]")), QStringLiteral("- - 1\n  - 2\n- 3"));
    for (const char *quoted : {"yes", "No", "~", "12", "0x1F", "-x", "a: b", "a #b", "a:", " lead", "", "line\nbreak",
                               "1e5", "NaN", "@at"}) {
        SCOPED_TRACE(quoted);
        EXPECT_TRUE(toYaml(PlainValue(std::string(quoted))).startsWith(QLatin1Char('"')));
    }
    EXPECT_EQ(toYaml(PlainValue("hello world")), QStringLiteral("hello world"));
    EXPECT_EQ(toYaml(PlainValue("a-b")), QStringLiteral("a-b"));
    EXPECT_EQ(toYaml(PlainValue("line\nbreak")), QStringLiteral("\"line\\nbreak\""));
    EXPECT_EQ(toYaml(json(R"({"n":null,"f":2.0,"t":true})")), QStringLiteral("n: null\nf: 2.0\nt: true"));
    // Integer keys become text keys in every target.
    EXPECT_EQ(compact(QStringLiteral("1: a\n~: b")), QStringLiteral(R"({"1":"a","null":"b"})"));
    EXPECT_EQ(FormatConv::convert(QStringLiteral("1: a"), std::nullopt, false, Fmt::yaml), QStringLiteral("\"1\": a"));
}

TEST(FormatConvTest, YamlScalarsFollowTheCoreSchema) {
    const PlainValue v = decode(QStringLiteral("a: yes\nb: 0o17\nc: 0x1F\ne: '12'\nf: 1.5e3\ng: TRUE\nh: |\n  text\ni: 1"), Fmt::yaml);
    EXPECT_EQ(v["a"], "yes");
    EXPECT_EQ(v["b"], 15);
    EXPECT_EQ(v["c"], 31);
    EXPECT_EQ(v["e"], "12");
    EXPECT_EQ(v["f"], 1500.0);
    EXPECT_EQ(v["g"], true);
    EXPECT_EQ(v["h"], "text\n");
    // The input is trimmed first, so a block scalar at the very end has no line break left.
    EXPECT_EQ(decode(QStringLiteral("h: |\n  text\n"), Fmt::yaml)["h"], "text");
}

TEST(FormatConvTest, FailuresNameTheirKindAndFormat) {
    EXPECT_EQ(errorOf([] { decode(QStringLiteral("  "), std::nullopt); }), FormatConvError::empty);
    EXPECT_EQ(errorOf([] { decode(QStringLiteral("42"), std::nullopt); }), FormatConvError::unrecognized);
    EXPECT_EQ(errorOf([] { decode(QStringLiteral("null"), Fmt::json); }), FormatConvError::badSyntax);
    try {
        decode(QStringLiteral(R"({"a":1})"), Fmt::toml);
        ADD_FAILURE();
    } catch (const FormatConvException &e) {
        EXPECT_EQ(e.format(), Fmt::toml);
        EXPECT_EQ(e.message(), QStringLiteral("No es TOML válido"));
    }
    // A YAML source named by hand fails with the reader's own error, not a converter one.
    try {
        decode(QStringLiteral("a: [1"), Fmt::yaml);
        ADD_FAILURE();
    } catch (const FormatConvException &) {
        ADD_FAILURE();
    } catch (const ToolFormatError &e) {
        EXPECT_FALSE(e.message().isEmpty());
    }
    EXPECT_TRUE(decode(QStringLiteral("~"), Fmt::yaml).is_null());
    EXPECT_EQ(errorOf([] { FormatConv::convert(QStringLiteral("a: .nan"), Fmt::yaml, true, Fmt::json); }),
              FormatConvError::badSyntax);
    for (Fmt target : {Fmt::yaml, Fmt::toml, Fmt::xml}) {
        EXPECT_FALSE(FormatConv::convert(QStringLiteral(R"({"a":{"b":[1]}})"), std::nullopt, true, target).endsWith(QLatin1Char('\n')));
    }
}

TEST(FormatConvTest, AnAliasBombAndDeepNestingAreRefusedInTheirFormat) {
    QString bomb = QStringLiteral("a: &a [x, x, x, x, x, x, x, x, x, x]\n");
    for (int i = 1; i < 9; ++i) {
        bomb += QStringLiteral("%1: &%1 [").arg(QChar(u'a' + i));
        for (int k = 0; k < 10; ++k) bomb += QStringLiteral("*%1%2").arg(QChar(u'a' + i - 1), k < 9 ? QStringLiteral(", ") : QString());
        bomb += QStringLiteral("]\n");
    }
    try {
        FormatConv::convert(bomb, std::nullopt, false, Fmt::json);
        ADD_FAILURE();
    } catch (const FormatConvException &e) {
        EXPECT_EQ(e.error(), FormatConvError::badSyntax);
        EXPECT_EQ(e.format(), Fmt::yaml);
    }
    const QString deepJson = QString(10000, QLatin1Char('[')) + QString(10000, QLatin1Char(']'));
    const QString deepYaml = QString(10000, QLatin1Char('[')) + QString(10000, QLatin1Char(']'));
    const QString deepXml = QStringLiteral("<a>").repeated(10000) + QStringLiteral("</a>").repeated(10000);
    const QString deepToml = QStringLiteral("a = ") + QString(10000, QLatin1Char('[')) + QString(10000, QLatin1Char(']'));
    for (const auto &[text, fmt] : {std::pair{deepJson, Fmt::json}, std::pair{deepYaml, Fmt::yaml},
                                    std::pair{deepXml, Fmt::xml}, std::pair{deepToml, Fmt::toml}}) {
        SCOPED_TRACE(fmtDisplayName(fmt).toStdString());
        try {
            FormatConv::convert(text, fmt, false, Fmt::json);
            ADD_FAILURE();
        } catch (const FormatConvException &e) {
            EXPECT_EQ(e.error(), FormatConvError::badSyntax);
        } catch (const ToolFormatError &) {
            // The YAML reader's own depth guard speaks first for YAML.
            EXPECT_EQ(fmt, Fmt::yaml);
        }
    }
    // Exactly at the limit still reads.
    const QString atLimit = QString(FormatConv::kMaxDepth, QLatin1Char('[')) + QString(FormatConv::kMaxDepth, QLatin1Char(']'));
    EXPECT_EQ(compact(atLimit), atLimit);
}

TEST(FormatConvTest, JsonIsIndentedWithTwoSpacesOrCompact) {
    EXPECT_EQ(FormatConv::convert(QStringLiteral(R"({"a":[1,2.0],"b":"é"})"), std::nullopt, true, Fmt::json),
              QStringLiteral("{\n  \"a\": [\n    1,\n    2.0\n  ],\n  \"b\": \"é\"\n}"));
    EXPECT_EQ(compact(QStringLiteral("{ \"a\" : [ 1 , 2 ] }")), QStringLiteral(R"({"a":[1,2]})"));
}

}  // namespace
}  // namespace qo
