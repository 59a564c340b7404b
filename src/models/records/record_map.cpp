#include "models/records/record_map.h"

namespace qo::rec {

namespace {

[[noreturn]] void wrongType(QStringView key, const char *expected, const RecordValue *v) {
    throw RecordFormatError(QStringLiteral("\"%1\": expected %2, found %3")
                                .arg(key, QLatin1String(expected), v ? describe(*v) : QStringLiteral("nothing")));
}

}  // namespace

bool isNull(const RecordValue &v) { return v.isNull(); }

std::optional<QString> asText(const RecordValue &v) {
    if (!v.isString()) return std::nullopt;
    return v.toString();
}

std::optional<qint64> asInt(const RecordValue &v) {
    if (!v.isInt()) return std::nullopt;
    return v.toInt();
}

std::optional<double> asNumber(const RecordValue &v) {
    if (!v.isNumber()) return std::nullopt;
    return v.toDouble();
}

std::optional<bool> asBool(const RecordValue &v) {
    if (!v.isBool()) return std::nullopt;
    return v.toBool();
}

const RecordMap *asMap(const RecordValue &v) { return v.isMap() ? &v.toMap() : nullptr; }

std::optional<QList<RecordValue>> asList(const RecordValue &v) {
    if (!v.isAnyList()) return std::nullopt;
    return v.toList();
}

const RecordValue *find(const RecordMap &map, QStringView key) { return map.find(key); }

void forEach(const RecordMap &map, const std::function<void(const RecordValue &, const RecordValue &)> &fn) {
    for (const auto &[key, value] : map) fn(key, value);
}

RecordValue nullValue() { return RecordValue(); }
RecordValue value(const QString &v) { return RecordValue(v); }
RecordValue value(qint64 v) { return RecordValue(v); }
RecordValue value(int v) { return RecordValue(v); }
RecordValue value(double v) { return RecordValue(v); }
RecordValue value(bool v) { return RecordValue(v); }
RecordValue value(const QStringList &v) { return RecordValue(v); }
RecordValue value(const QList<RecordValue> &v) { return RecordValue(v); }
RecordValue value(const RecordMap &v) { return RecordValue(v); }

void set(RecordMap &map, const QString &key, const RecordValue &v) { map.insert(RecordValue(key), v); }

void remove(RecordMap &map, QStringView key) { map.remove(RecordValue(key.toString())); }

QStringList keys(const RecordMap &map) {
    QStringList out;
    for (const auto &[key, value] : map) {
        if (key.isString()) out << key.toString();
    }
    return out;
}

QString describe(const RecordValue &v) { return v.debugText(); }

bool contains(const RecordMap &map, QStringView key) { return find(map, key) != nullptr; }

void set(RecordMap &map, QStringView key, const RecordValue &v) { set(map, key.toString(), v); }

QString requireText(const RecordMap &map, QStringView key) {
    const RecordValue *v = find(map, key);
    if (v) {
        if (auto t = asText(*v)) return *t;
    }
    wrongType(key, "a text", v);
}

std::optional<QString> textOrNull(const RecordMap &map, QStringView key) {
    const RecordValue *v = find(map, key);
    if (!v || isNull(*v)) return std::nullopt;
    if (auto t = asText(*v)) return *t;
    wrongType(key, "a text or null", v);
}

qint64 requireInt(const RecordMap &map, QStringView key) {
    const RecordValue *v = find(map, key);
    if (v) {
        if (auto i = asInt(*v)) return *i;
    }
    wrongType(key, "an integer", v);
}

std::optional<qint64> intOrNull(const RecordMap &map, QStringView key) {
    const RecordValue *v = find(map, key);
    if (!v || isNull(*v)) return std::nullopt;
    if (auto i = asInt(*v)) return i;
    wrongType(key, "an integer or null", v);
}

std::optional<bool> boolOrNull(const RecordMap &map, QStringView key) {
    const RecordValue *v = find(map, key);
    if (!v || isNull(*v)) return std::nullopt;
    if (auto b = asBool(*v)) return b;
    wrongType(key, "a boolean or null", v);
}

std::optional<double> numberOrNull(const RecordMap &map, QStringView key) {
    const RecordValue *v = find(map, key);
    if (!v || isNull(*v)) return std::nullopt;
    if (auto d = asNumber(*v)) return d;
    wrongType(key, "a number or null", v);
}

DateTime requireDate(const RecordMap &map, QStringView key) {
    const QString text = requireText(map, key);
    if (auto d = DateTime::parseIso(text)) return *d;
    throw RecordFormatError(QStringLiteral("\"%1\": not an ISO-8601 date: \"%2\"").arg(key, text));
}

std::optional<DateTime> dateOrNull(const RecordMap &map, QStringView key) {
    const auto text = textOrNull(map, key);
    if (!text) return std::nullopt;
    if (auto d = DateTime::parseIso(*text)) return d;
    throw RecordFormatError(QStringLiteral("\"%1\": not an ISO-8601 date: \"%2\"").arg(key, *text));
}

std::optional<QString> textIfText(const RecordMap &map, QStringView key) {
    const RecordValue *v = find(map, key);
    if (!v) return std::nullopt;
    if (auto t = asText(*v)) return *t;
    return std::nullopt;
}

DateTime dateOrNowUtc(const RecordMap &map, QStringView key) {
    if (const auto text = textIfText(map, key)) {
        if (const auto parsed = DateTime::parseIso(*text)) return *parsed;
    }
    return DateTime::nowUtc();
}

std::optional<qint64> intIfInt(const RecordMap &map, QStringView key) {
    const RecordValue *v = find(map, key);
    return v ? asInt(*v) : std::nullopt;
}

std::optional<bool> boolIfBool(const RecordMap &map, QStringView key) {
    const RecordValue *v = find(map, key);
    return v ? asBool(*v) : std::nullopt;
}

const RecordMap *mapIfMap(const RecordMap &map, QStringView key) {
    const RecordValue *v = find(map, key);
    return v ? asMap(*v) : nullptr;
}

std::optional<QStringList> textElementsIfList(const RecordMap &map, QStringView key) {
    const RecordValue *v = find(map, key);
    if (!v) return std::nullopt;
    const auto list = asList(*v);
    if (!list) return std::nullopt;
    QStringList out;
    for (const RecordValue &e : *list) {
        if (auto t = asText(e)) out << *t;
    }
    return out;
}

RecordValue isoValue(const DateTime &v) { return value(v.toIsoString()); }

RecordValue isoValue(const std::optional<DateTime> &v) { return v ? isoValue(*v) : nullValue(); }

}  // namespace qo::rec
