#pragma once

// The plain values between reading and writing in the format converter, for its own code and its
// tests: an ordered JSON value (text, integer, floating number, boolean, null, list, map in read
// order). Kept apart from format_conv.h so the JSON library's header stays out of common ones.

#include "utils/tools/format_conv.h"

#include <nlohmann/json.hpp>

namespace qo {

using PlainValue = nlohmann::ordered_json;

namespace format_conv {

PlainValue decode(const QString &text, std::optional<Fmt> source);
QString encode(const PlainValue &value, bool pretty, Fmt target);
QString toYaml(const PlainValue &value);
QString toToml(const PlainValue &value);
QString toXml(const PlainValue &value);

}  // namespace format_conv
}  // namespace qo
