#include "utils/tools/format_conv.h"

#include "utils/tools/format_conv_values.h"
#include "utils/tools/timestamp_conv.h"

#include <pugixml.hpp>
#include <toml++/toml.h>
#include <yaml-cpp/yaml.h>

#include <QRegularExpression>

#include <cmath>
#include <cstring>
#include <unordered_map>
#include <set>
#include <sstream>

namespace qo {
namespace {

using Json = PlainValue;

[[noreturn]] void badSyntax(Fmt fmt) {
    throw FormatConvException(FormatConvError::badSyntax, fmt,
                              QStringLiteral("No es ") + fmtDisplayName(fmt) + QStringLiteral(" válido"));
}

// What a document may grow into once read: nesting and values produced (a YAML alias is counted each
// time it is expanded), so a few hundred bytes cannot become gigabytes or a stack overflow.
struct Budget {
    Fmt fmt;
    qint64 values = 0;

    void enter(int depth) {
        if (depth > FormatConv::kMaxDepth)
            throw FormatConvException(FormatConvError::badSyntax, fmt,
                                      QStringLiteral("Demasiados niveles de anidación en ") + fmtDisplayName(fmt));
        if (++values > FormatConv::kMaxValues)
            throw FormatConvException(FormatConvError::badSyntax, fmt,
                                      QStringLiteral("Demasiados valores en ") + fmtDisplayName(fmt));
    }
};

std::string utf8(const QString &text) { return text.toStdString(); }
QString fromUtf8(const std::string &text) { return QString::fromStdString(text); }

// ---- JSON ----------------------------------------------------------------------------------------

void countJson(const Json &value, Budget &budget, int depth) {
    budget.enter(depth);
    if (value.is_structured()) {
        for (const auto &element : value) countJson(element, budget, depth + 1);
    }
}

std::optional<Json> tryJson(const std::string &text) {
    if (!FormatConv::jsonDepthWithin(text, FormatConv::kMaxDepth)) badSyntax(Fmt::json);
    Json value = Json::parse(text, nullptr, false);
    if (value.is_discarded() || value.is_null()) return std::nullopt;
    Budget budget{Fmt::json};
    countJson(value, budget, 1);
    return value;
}

QString doubleText(double d) {
    if (std::isnan(d)) return QStringLiteral("NaN");
    if (std::isinf(d)) return d < 0 ? QStringLiteral("-Infinity") : QStringLiteral("Infinity");
    return fromUtf8(Json(d).dump());
}

void assertFinite(const Json &value) {
    if (value.is_number_float() && !std::isfinite(value.get<double>()))
        throw FormatConvException(FormatConvError::badSyntax, Fmt::json,
                                  QStringLiteral("JSON no tiene NaN ni infinitos"));
    if (value.is_structured()) {
        for (const auto &element : value) assertFinite(element);
    }
}

// ---- YAML ----------------------------------------------------------------------------------------

// Plain scalars read by the YAML 1.2 core schema: null, booleans, decimal, octal (0o) and hex (0x)
// integers, floats with .inf and .nan; anything else, and every quoted or block scalar, is text.
Json resolveScalar(const std::string &raw) {
    static const QRegularExpression nullRe(QStringLiteral("^(?:null|Null|NULL|~)?$"));
    static const QRegularExpression trueRe(QStringLiteral("^(?:true|True|TRUE)$"));
    static const QRegularExpression falseRe(QStringLiteral("^(?:false|False|FALSE)$"));
    static const QRegularExpression intRe(QStringLiteral("^[-+]?[0-9]+$"));
    static const QRegularExpression octRe(QStringLiteral("^0o[0-7]+$"));
    static const QRegularExpression hexRe(QStringLiteral("^0x[0-9a-fA-F]+$"));
    static const QRegularExpression floatRe(QStringLiteral("^[-+]?(?:\\.[0-9]+|[0-9]+(?:\\.[0-9]*)?)(?:[eE][-+]?[0-9]+)?$"));
    static const QRegularExpression infRe(QStringLiteral("^([-+]?)\\.(?:inf|Inf|INF)$"));
    static const QRegularExpression nanRe(QStringLiteral("^\\.(?:nan|NaN|NAN)$"));
    // Most scalars are words: only a few first characters can start anything but text.
    if (!raw.empty() && !std::strchr("0123456789+-.~nNtTfF", raw.front())) return raw;
    const QString text = fromUtf8(raw);
    if (nullRe.match(text).hasMatch()) return nullptr;
    if (trueRe.match(text).hasMatch()) return true;
    if (falseRe.match(text).hasMatch()) return false;
    bool ok = false;
    if (intRe.match(text).hasMatch()) {
        const qint64 v = text.toLongLong(&ok);
        if (ok) return v;
        // Past 64 bits: the number's text, as written.
        return raw;
    }
    if (octRe.match(text).hasMatch()) {
        const qint64 v = text.mid(2).toLongLong(&ok, 8);
        return ok ? Json(v) : Json(raw);
    }
    if (hexRe.match(text).hasMatch()) {
        const qint64 v = text.mid(2).toLongLong(&ok, 16);
        return ok ? Json(v) : Json(raw);
    }
    if (floatRe.match(text).hasMatch()) return text.toDouble();
    if (const auto m = infRe.match(text); m.hasMatch())
        return m.captured(1) == QLatin1String("-") ? -INFINITY : INFINITY;
    if (nanRe.match(text).hasMatch()) return NAN;
    return raw;
}

bool isPlainScalar(const YAML::Node &node) { return node.Tag() == "?" || node.Tag().empty(); }

Json yamlScalar(const YAML::Node &node) {
    const std::string tag = node.Tag();
    if (tag == "!" || tag == "tag:yaml.org,2002:str") return node.Scalar();
    if (isPlainScalar(node)) return resolveScalar(node.Scalar());
    return resolveScalar(node.Scalar());
}

QString keyText(const Json &key) {
    if (key.is_string()) return fromUtf8(key.get<std::string>());
    if (key.is_null()) return QStringLiteral("null");
    if (key.is_number_float()) return doubleText(key.get<double>());
    return fromUtf8(key.dump());
}

Json fromYaml(const YAML::Node &node, Budget &budget, int depth) {
    budget.enter(depth);
    switch (node.Type()) {
    case YAML::NodeType::Undefined:
    case YAML::NodeType::Null: return nullptr;
    case YAML::NodeType::Scalar: return yamlScalar(node);
    case YAML::NodeType::Sequence: {
        Json list = Json::array();
        for (const auto &element : node) list.push_back(fromYaml(element, budget, depth + 1));
        return list;
    }
    case YAML::NodeType::Map: {
        Json map = Json::object();
        for (const auto &entry : node) {
            const Json key = fromYaml(entry.first, budget, depth + 1);
            map[utf8(keyText(key))] = fromYaml(entry.second, budget, depth + 1);
        }
        return map;
    }
    }
    return nullptr;
}

// How many values the node becomes once every alias is expanded, counted without expanding: an
// alias is the node it names (the same place in the text), so each collection is counted once.
qint64 expandedSize(const YAML::Node &node, std::unordered_map<int, qint64> &memo, int depth) {
    constexpr qint64 kTooMany = qint64(FormatConv::kMaxValues) + 1;
    if (depth > FormatConv::kMaxDepth) return kTooMany;
    if (!node.IsSequence() && !node.IsMap()) return 1;
    const int at = node.Mark().pos;
    if (const auto it = memo.find(at); it != memo.end()) return it->second;
    qint64 size = 1;
    for (const auto &entry : node) {
        if (node.IsMap()) size += expandedSize(entry.first, memo, depth + 1) + expandedSize(entry.second, memo, depth + 1);
        else size += expandedSize(entry, memo, depth + 1);
        if (size >= kTooMany) break;
    }
    size = std::min(size, kTooMany);
    memo[at] = size;
    return size;
}

// The YAML reader itself: a parse error is a ToolFormatError with the reader's message.
Json readYaml(const std::string &text) {
    YAML::Node node;
    try {
        node = YAML::Load(text);
    } catch (const YAML::Exception &e) {
        throw ToolFormatError(QString::fromStdString(e.what()));
    }
    Budget budget{Fmt::yaml};
    std::unordered_map<int, qint64> memo;
    if (expandedSize(node, memo, 1) > FormatConv::kMaxValues)
        throw FormatConvException(FormatConvError::badSyntax, Fmt::yaml, QStringLiteral("Demasiados valores en YAML"));
    return fromYaml(node, budget, 1);
}

std::optional<Json> tryYaml(const std::string &text) {
    try {
        Json value = readYaml(text);
        if (value.is_null()) return std::nullopt;
        return value;
    } catch (const FormatConvException &) {
        throw;
    } catch (const ToolFormatError &) {
        return std::nullopt;
    }
}

// ---- TOML ----------------------------------------------------------------------------------------

QString pad(int n, int width) { return QStringLiteral("%1").arg(n, width, 10, QLatin1Char('0')); }

template <typename T>
std::string tomlText(const T &value) {
    std::ostringstream out;
    out << value;
    return out.str();
}

Json fromToml(const toml::node &node, Budget &budget, int depth) {
    budget.enter(depth);
    if (const auto *table = node.as_table()) {
        Json map = Json::object();
        for (const auto &[key, value] : *table) map[std::string(key.str())] = fromToml(value, budget, depth + 1);
        return map;
    }
    if (const auto *array = node.as_array()) {
        Json list = Json::array();
        for (const auto &element : *array) list.push_back(fromToml(element, budget, depth + 1));
        return list;
    }
    if (const auto *s = node.as_string()) return s->get();
    if (const auto *i = node.as_integer()) return i->get();
    if (const auto *f = node.as_floating_point()) return f->get();
    if (const auto *b = node.as_boolean()) return b->get();
    if (const auto *d = node.as_date()) return tomlText(d->get());
    if (const auto *t = node.as_time()) return tomlText(t->get());
    if (const auto *dt = node.as_date_time()) {
        const toml::date_time v = dt->get();
        if (!v.offset) return tomlText(v);
        // An offset date-time is written as its instant in UTC.
        const int minutes = v.offset->minutes;
        const QString iso = QStringLiteral("%1-%2-%3T%4:%5:%6.%7%8%9:%10")
                                .arg(pad(v.date.year, 4), pad(v.date.month, 2), pad(v.date.day, 2), pad(v.time.hour, 2),
                                     pad(v.time.minute, 2), pad(v.time.second, 2))
                                .arg(pad(int(v.time.nanosecond), 9), minutes < 0 ? QStringLiteral("-") : QStringLiteral("+"),
                                     pad(std::abs(minutes) / 60, 2), pad(std::abs(minutes) % 60, 2));
        const auto info = TimestampConv::tryParse(iso);
        if (!info) badSyntax(Fmt::toml);
        return utf8(TimestampConv::isoWithOffset(info->instant, 0));
    }
    return nullptr;
}

std::optional<Json> tryToml(const std::string &text) {
    toml::table table;
    try {
        table = toml::parse(text);
    } catch (const toml::parse_error &) {
        return std::nullopt;
    }
    Budget budget{Fmt::toml};
    return fromToml(table, budget, 1);
}

void assertNoNulls(const Json &value) {
    if (value.is_null())
        throw FormatConvException(FormatConvError::nullNotInToml, Fmt::toml, QStringLiteral("TOML no tiene valores nulos"));
    if (value.is_structured()) {
        for (const auto &element : value) assertNoNulls(element);
    }
}

[[noreturn]] void tomlWriteError(const QString &why) {
    throw FormatConvException(FormatConvError::badSyntax, Fmt::toml, QStringLiteral("No se puede escribir como TOML: ") + why);
}

void insertToml(toml::array &array, const Json &value);

toml::table tomlTable(const Json &map) {
    toml::table table;
    for (const auto &[key, value] : map.items()) {
        if (value.is_object()) table.insert(key, tomlTable(value));
        else if (value.is_array()) {
            toml::array array;
            for (const auto &element : value) insertToml(array, element);
            table.insert(key, std::move(array));
        } else if (value.is_string()) table.insert(key, value.get<std::string>());
        else if (value.is_boolean()) table.insert(key, value.get<bool>());
        else if (value.is_number_unsigned()) {
            if (value.get<quint64>() > quint64(std::numeric_limits<qint64>::max()))
                tomlWriteError(QStringLiteral("entero fuera de rango"));
            table.insert(key, qint64(value.get<quint64>()));
        } else if (value.is_number_integer()) table.insert(key, value.get<qint64>());
        else if (value.is_number_float()) table.insert(key, value.get<double>());
    }
    return table;
}

void insertToml(toml::array &array, const Json &value) {
    if (value.is_object()) array.push_back(tomlTable(value));
    else if (value.is_array()) {
        toml::array inner;
        for (const auto &element : value) insertToml(inner, element);
        array.push_back(std::move(inner));
    } else if (value.is_string()) array.push_back(value.get<std::string>());
    else if (value.is_boolean()) array.push_back(value.get<bool>());
    else if (value.is_number_unsigned()) {
        if (value.get<quint64>() > quint64(std::numeric_limits<qint64>::max()))
            tomlWriteError(QStringLiteral("entero fuera de rango"));
        array.push_back(qint64(value.get<quint64>()));
    } else if (value.is_number_integer()) array.push_back(value.get<qint64>());
    else if (value.is_number_float()) array.push_back(value.get<double>());
}

// ---- XML -----------------------------------------------------------------------------------------

QString ownText(const pugi::xml_node &element) {
    QString text;
    for (const pugi::xml_node &child : element.children()) {
        if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata)
            text += QString::fromUtf8(child.value());
    }
    return text.trimmed();
}

Json xmlElementValue(const pugi::xml_node &element, Budget &budget, int depth) {
    budget.enter(depth);
    bool hasChildElements = false;
    for (const pugi::xml_node &child : element.children()) {
        if (child.type() == pugi::node_element) {
            hasChildElements = true;
            break;
        }
    }
    const QString text = ownText(element);
    if (!hasChildElements && element.first_attribute().empty()) return utf8(text);
    Json map = Json::object();
    for (const pugi::xml_attribute &attribute : element.attributes())
        map[std::string("@") + attribute.name()] = std::string(attribute.value());
    std::set<std::string> repeated;
    for (const pugi::xml_node &child : element.children()) {
        if (child.type() != pugi::node_element) continue;
        Json value = xmlElementValue(child, budget, depth + 1);
        const std::string name = child.name();
        auto it = map.find(name);
        if (it == map.end()) {
            map[name] = std::move(value);
        } else if (repeated.count(name)) {
            it->push_back(std::move(value));
        } else {
            Json list = Json::array();
            list.push_back(std::move(*it));
            list.push_back(std::move(value));
            *it = std::move(list);
            repeated.insert(name);
        }
    }
    if (!text.isEmpty()) map["#text"] = utf8(text);
    return map;
}

std::optional<Json> tryXml(const std::string &text) {
    pugi::xml_document doc;
    const pugi::xml_parse_result result = doc.load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_utf8);
    if (!result) return std::nullopt;
    const pugi::xml_node root = doc.document_element();
    if (root.empty()) return std::nullopt;
    Budget budget{Fmt::xml};
    Json map = Json::object();
    map[root.name()] = xmlElementValue(root, budget, 1);
    return map;
}

QString scalarText(const Json &value) {
    if (value.is_null()) return {};
    if (value.is_string()) return fromUtf8(value.get<std::string>());
    if (value.is_number_float()) return doubleText(value.get<double>());
    return fromUtf8(value.dump());
}

QString escapeXml(const QString &text, bool attribute) {
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        switch (c.unicode()) {
        case '&': out += QStringLiteral("&amp;"); break;
        case '<': out += QStringLiteral("&lt;"); break;
        case '>': out += QStringLiteral("&gt;"); break;
        case '"':
            if (attribute) {
                out += QStringLiteral("&quot;");
                break;
            }
            [[fallthrough]];
        default: out += c;
        }
    }
    return out;
}

[[noreturn]] void badXmlName(const QString &name) {
    throw FormatConvException(FormatConvError::badXmlName, Fmt::xml,
                              QLatin1Char('"') + name + QStringLiteral("\" no sirve como nombre de elemento XML"));
}

void writeXmlElement(QString &out, const QString &name, const Json &value, int indent);

struct XmlPart {
    enum Kind { element, text } kind;
    QString name;
    const Json *value;
};

void writeXmlElement(QString &out, const QString &name, const Json &value, int indent) {
    if (!FormatConv::isValidXmlName(name)) badXmlName(name);
    QString attributes;
    QList<XmlPart> parts;
    static const Json kNull;
    if (value.is_object()) {
        for (const auto &[key, entry] : value.items()) {
            const QString k = fromUtf8(key);
            if (k.startsWith(QLatin1Char('@'))) {
                const QString attribute = k.mid(1);
                if (!FormatConv::isValidXmlName(attribute)) badXmlName(attribute);
                attributes += QLatin1Char(' ') + attribute + QStringLiteral("=\"") +
                              escapeXml(entry.is_structured() ? fromUtf8(entry.dump()) : scalarText(entry), true) +
                              QLatin1Char('"');
            } else if (k == QLatin1String("#text")) {
                parts.append({XmlPart::text, {}, &entry});
            } else if (entry.is_array()) {
                for (const auto &element : entry) parts.append({XmlPart::element, k, &element});
            } else {
                parts.append({XmlPart::element, k, &entry});
            }
        }
    } else if (value.is_array()) {
        for (const auto &element : value) parts.append({XmlPart::element, QStringLiteral("item"), &element});
    } else if (!value.is_null()) {
        parts.append({XmlPart::text, {}, &value});
    }
    const QString pad(indent, QLatin1Char(' '));
    out += pad + QLatin1Char('<') + name + attributes;
    bool hasElements = false;
    for (const XmlPart &part : parts) hasElements = hasElements || part.kind == XmlPart::element;
    if (parts.isEmpty()) {
        out += QStringLiteral("/>\n");
        return;
    }
    if (!hasElements) {
        out += QLatin1Char('>');
        for (const XmlPart &part : parts) out += escapeXml(scalarText(*part.value), false);
        out += QStringLiteral("</") + name + QStringLiteral(">\n");
        return;
    }
    out += QStringLiteral(">\n");
    for (const XmlPart &part : parts) {
        if (part.kind == XmlPart::element) writeXmlElement(out, part.name, *part.value, indent + 2);
        else out += pad + QStringLiteral("  ") + escapeXml(scalarText(*part.value), false) + QLatin1Char('\n');
    }
    out += pad + QStringLiteral("</") + name + QStringLiteral(">\n");
}

// ---- YAML writer ---------------------------------------------------------------------------------

bool needsYamlQuotes(const QString &text) {
    if (text.isEmpty()) return true;
    if (text.front().isSpace() || text.back().isSpace()) return true;
    static const QStringList words{QStringLiteral("true"), QStringLiteral("false"), QStringLiteral("yes"),
                                   QStringLiteral("no"),   QStringLiteral("on"),    QStringLiteral("off"),
                                   QStringLiteral("null"), QStringLiteral("~")};
    if (words.contains(text.toLower())) return true;
    static const QRegularExpression number(QStringLiteral(
        "^(?:[-+]?(?:[0-9]+(?:\\.[0-9]*)?|\\.[0-9]+)(?:[eE][-+]?[0-9]+)?|[-+]?0[xX][0-9a-fA-F]+|[-+]?NaN|[-+]?Infinity)$"));
    if (number.match(text).hasMatch()) return true;
    static const QString indicators = QStringLiteral("-?:,[]{}#&*!|>'\"%@`");
    if (indicators.contains(text.front())) return true;
    if (text.contains(QStringLiteral(": ")) || text.contains(QStringLiteral(" #"))) return true;
    if (text.endsWith(QLatin1Char(':'))) return true;
    for (QChar c : text) {
        if (c.unicode() < 32 || c.unicode() == 127) return true;
    }
    return false;
}

QString jsonLiteral(const QString &text) {
    return fromUtf8(Json(utf8(text)).dump(-1, ' ', false, Json::error_handler_t::replace));
}

QString yamlString(const QString &text) { return needsYamlQuotes(text) ? jsonLiteral(text) : text; }

QString yamlScalar(const Json &value) {
    if (value.is_null()) return QStringLiteral("null");
    if (value.is_boolean()) return value.get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
    if (value.is_number_float()) return doubleText(value.get<double>());
    if (value.is_number()) return fromUtf8(value.dump());
    if (value.is_object()) return value.empty() ? QStringLiteral("{}") : QStringLiteral("{…}");
    if (value.is_array()) return value.empty() ? QStringLiteral("[]") : QStringLiteral("[…]");
    return yamlString(fromUtf8(value.get<std::string>()));
}

void yamlList(QString &out, const Json &list, int n);

void yamlMap(QString &out, const Json &map, int n) {
    const QString p(n, QLatin1Char(' '));
    for (const auto &[k, value] : map.items()) {
        const QString key = yamlString(fromUtf8(k));
        if (value.is_object() && !value.empty()) {
            out += p + key + QStringLiteral(":\n");
            yamlMap(out, value, n + 2);
        } else if (value.is_array() && !value.empty()) {
            out += p + key + QStringLiteral(":\n");
            yamlList(out, value, n + 2);
        } else {
            out += p + key + QStringLiteral(": ") + yamlScalar(value) + QLatin1Char('\n');
        }
    }
}

void yamlList(QString &out, const Json &list, int n) {
    const QString p(n, QLatin1Char(' '));
    for (const auto &element : list) {
        if ((element.is_object() || element.is_array()) && !element.empty()) {
            // Hanging indent: the first line of the nested block shares the dash's line.
            QString block;
            if (element.is_object()) yamlMap(block, element, n + 2);
            else yamlList(block, element, n + 2);
            out += p + QStringLiteral("- ") + block.mid(n + 2);
        } else {
            out += p + QStringLiteral("- ") + yamlScalar(element) + QLatin1Char('\n');
        }
    }
}

QString trimEnd(QString text) {
    while (text.endsWith(QLatin1Char('\n')) || text.endsWith(QLatin1Char('\r'))) text.chop(1);
    return text;
}

}  // namespace

bool FormatConv::jsonDepthWithin(const std::string &text, int limit) {
    int depth = 0;
    bool inString = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\') ++i;
            else if (c == '"') inString = false;
            continue;
        }
        if (c == '"') inString = true;
        else if (c == '[' || c == '{') {
            if (++depth > limit) return false;
        } else if (c == ']' || c == '}') --depth;
    }
    return true;
}

QString fmtDisplayName(Fmt fmt) {
    switch (fmt) {
    case Fmt::json: return QStringLiteral("JSON");
    case Fmt::yaml: return QStringLiteral("YAML");
    case Fmt::toml: return QStringLiteral("TOML");
    case Fmt::xml: return QStringLiteral("XML");
    }
    return {};
}

std::optional<Fmt> FormatConv::detect(const QString &input) {
    const QString text = input.trimmed();
    if (text.isEmpty()) return std::nullopt;
    const std::string bytes = utf8(text);
    if ((text.front() == u'{' || text.front() == u'[') && tryJson(bytes)) return Fmt::json;
    if (text.front() == u'<' && tryXml(bytes)) return Fmt::xml;
    if (const auto toml = tryToml(bytes); toml && !toml->empty()) return Fmt::toml;
    if (const auto yaml = tryYaml(bytes); yaml && yaml->is_structured()) return Fmt::yaml;
    return std::nullopt;
}

PlainValue format_conv::decode(const QString &input, std::optional<Fmt> source) {
    const QString text = input.trimmed();
    if (text.isEmpty()) throw FormatConvException(FormatConvError::empty, std::nullopt, QStringLiteral("No hay nada que leer"));
    const std::optional<Fmt> fmt = source ? source : FormatConv::detect(text);
    if (!fmt)
        throw FormatConvException(FormatConvError::unrecognized, std::nullopt, QStringLiteral("No es JSON, YAML, TOML ni XML"));
    const std::string bytes = utf8(text);
    std::optional<Json> value;
    switch (*fmt) {
    case Fmt::json: value = tryJson(bytes); break;
    case Fmt::yaml: value = tryYaml(bytes); break;
    case Fmt::toml: value = tryToml(bytes); break;
    case Fmt::xml: value = tryXml(bytes); break;
    }
    if (value) return *value;
    if (*fmt == Fmt::yaml) return readYaml(bytes);
    badSyntax(*fmt);
}

QString format_conv::encode(const PlainValue &value, bool pretty, Fmt target) {
    switch (target) {
    case Fmt::json:
        assertFinite(value);
        return fromUtf8(value.dump(pretty ? 2 : -1, ' ', false, Json::error_handler_t::replace));
    case Fmt::yaml: return toYaml(value);
    case Fmt::toml: return toToml(value);
    case Fmt::xml: return toXml(value);
    }
    return {};
}

QString format_conv::toYaml(const PlainValue &value) {
    QString out;
    if (value.is_object() && !value.empty()) yamlMap(out, value, 0);
    else if (value.is_array() && !value.empty()) yamlList(out, value, 0);
    else out = yamlScalar(value) + QLatin1Char('\n');
    return trimEnd(out);
}

QString format_conv::toToml(const PlainValue &value) {
    if (!value.is_object())
        throw FormatConvException(FormatConvError::notATable, Fmt::toml,
                                  QStringLiteral("Un documento TOML es una tabla, no ") +
                                      (value.is_array() ? QStringLiteral("una lista") : QStringLiteral("un valor suelto")));
    assertNoNulls(value);
    try {
        return trimEnd(fromUtf8(tomlText(tomlTable(value))));
    } catch (const toml::parse_error &e) {
        tomlWriteError(QString::fromUtf8(e.description().data(), qsizetype(e.description().size())));
    }
}

QString format_conv::toXml(const PlainValue &value) {
    QString out;
    if (value.is_object() && value.size() == 1) {
        const auto it = value.begin();
        const QString key = fromUtf8(it.key());
        if (!key.startsWith(QLatin1Char('@')) && key != QLatin1String("#text") && !it.value().is_array()) {
            writeXmlElement(out, key, it.value(), 0);
            return trimEnd(out);
        }
    }
    writeXmlElement(out, QStringLiteral("root"), value, 0);
    return trimEnd(out);
}

QString FormatConv::convert(const QString &text, std::optional<Fmt> source, bool pretty, Fmt target) {
    return format_conv::encode(format_conv::decode(text, source), pretty, target);
}

bool FormatConv::isValidXmlName(const QString &name) {
    if (name.isEmpty()) return false;
    auto start = [](QChar c) {
        const char16_t u = c.unicode();
        return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || u == '_' || u == ':' || u >= 0xC0;
    };
    if (!start(name.front())) return false;
    for (qsizetype i = 1; i < name.size(); ++i) {
        const QChar c = name[i];
        const char16_t u = c.unicode();
        if (!(start(c) || (u >= '0' && u <= '9') || u == '.' || u == '-' || u == 0xB7)) return false;
    }
    return true;
}

}  // namespace qo
