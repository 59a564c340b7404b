#pragma once

// Turns a JSON, YAML, TOML or XML document into any of the four, for the format converter. The
// input's format is detected when the user does not name it (JSON only as an object or array, then
// XML, then a non-empty TOML table, then a YAML map or list). Reading reduces every reader's result
// to plain values (text, integer, floating number, boolean, null, list, ordered map); writing YAML
// and XML is our own, TOML and JSON go through their libraries.
//
//   QString yaml = FormatConv::convert(u"{\"a\": [1, 2]}"_s, std::nullopt, true, Fmt::yaml);
//
// Input is bounded before anything recursive sees it: at most 256 levels of nesting and 1,000,000
// values (a YAML alias expands into copies), past which the document is refused as not valid in
// its format. Failures are FormatConvException; a YAML source named by hand that does not parse
// fails with the YAML reader's own ToolFormatError.

#include "utils/tools/tool_errors.h"

#include <QString>

#include <optional>
#include <string>

namespace qo {

enum class Fmt { json, yaml, toml, xml };

QString fmtDisplayName(Fmt fmt);  // "JSON", "YAML", "TOML", "XML"

enum class FormatConvError { empty, unrecognized, badSyntax, notATable, nullNotInToml, badXmlName };

class FormatConvException : public ToolFormatError {
public:
    FormatConvException(FormatConvError error, std::optional<Fmt> format, const QString &message)
        : ToolFormatError(message), m_error(error), m_format(format) {}

    FormatConvError error() const { return m_error; }
    std::optional<Fmt> format() const { return m_format; }

private:
    FormatConvError m_error;
    std::optional<Fmt> m_format;
};

class FormatConv {
public:
    static constexpr int kMaxDepth = 256;
    static constexpr int kMaxValues = 1'000'000;

    static std::optional<Fmt> detect(const QString &text);
    static QString convert(const QString &text, std::optional<Fmt> source, bool pretty, Fmt target);
    static bool isValidXmlName(const QString &name);
    // Whether JSON text's bracket nesting outside strings stays within `limit` (read without
    // recursion, stopping as soon as it passes): run before any recursive reader sees the text.
    static bool jsonDepthWithin(const std::string &text, int limit);
};

}  // namespace qo
