#include "boxstore/box_value.h"

#include "boxstore/ledra_list_impl.h"

#include <QStringList>

#include <cmath>
#include <cstring>

namespace qo {

namespace {

constexpr qsizetype kIndexThreshold = 16;

bool sameDouble(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

size_t hashDouble(double d, size_t seed) {
    if (d == 0) d = 0;  // -0.0 equals 0.0
    if (std::isnan(d)) d = std::numeric_limits<double>::quiet_NaN();
    quint64 bits;
    std::memcpy(&bits, &d, sizeof bits);
    return ::qHash(bits, seed);
}

template <typename T, typename Conv>
QList<T> fromGenericList(const QList<BoxValue> &list, bool (BoxValue::*test)() const, Conv conv) {
    QList<T> out;
    out.reserve(list.size());
    for (const BoxValue &v : list) {
        if (!(v.*test)()) return {};
        out.append(conv(v));
    }
    return out;
}

QString listText(const QStringList &parts) {
    return QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
}

}  // namespace

std::optional<BigInteger> BigInteger::parse(QStringView text) {
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) {
        negative = text[i] == u'-';
        ++i;
    }
    if (i == text.size()) return std::nullopt;
    for (qsizetype k = i; k < text.size(); ++k) {
        if (text[k] < u'0' || text[k] > u'9') return std::nullopt;
    }
    while (i < text.size() - 1 && text[i] == u'0') ++i;
    BigInteger value;
    const QString digits = text.mid(i).toString();
    value.m_text = (negative && digits != QLatin1String("0")) ? QLatin1Char('-') + digits : digits;
    return value;
}

BoxValue::BoxValue(const QList<int> &list) {
    QList<qint64> wide;
    wide.reserve(list.size());
    for (int v : list) wide.append(v);
    m_data = std::move(wide);
}

BoxValue::BoxValue(const QList<BoxValue> &list) : m_data(std::make_shared<const QList<BoxValue>>(list)) {}
BoxValue::BoxValue(QList<BoxValue> &&list) : m_data(std::make_shared<const QList<BoxValue>>(std::move(list))) {}
BoxValue::BoxValue(const BoxMap &map) : m_data(std::make_shared<const BoxMap>(map)) {}
BoxValue::BoxValue(BoxMap &&map) : m_data(std::make_shared<const BoxMap>(std::move(map))) {}
BoxValue::BoxValue(const LedraListImpl &list) : m_data(std::make_shared<const LedraListImpl>(list)) {}

QString BoxValue::kindName(Kind kind) {
    switch (kind) {
        case Kind::Null:
            return QStringLiteral("Null");
        case Kind::Int:
            return QStringLiteral("int");
        case Kind::Double:
            return QStringLiteral("double");
        case Kind::Bool:
            return QStringLiteral("bool");
        case Kind::String:
            return QStringLiteral("String");
        case Kind::Bytes:
            return QStringLiteral("Uint8List");
        case Kind::IntList:
            return QStringLiteral("List<int>");
        case Kind::DoubleList:
            return QStringLiteral("List<double>");
        case Kind::BoolList:
            return QStringLiteral("List<bool>");
        case Kind::StringList:
            return QStringLiteral("List<String>");
        case Kind::List:
            return QStringLiteral("List");
        case Kind::Map:
            return QStringLiteral("Map");
        case Kind::DateTime:
            return QStringLiteral("DateTime");
        case Kind::DateTimeWithoutTZ:
            return QStringLiteral("DateTimeWithoutTZ");
        case Kind::BigInt:
            return QStringLiteral("BigInt");
        case Kind::RefList:
            return QStringLiteral("LedraList");
    }
    return {};
}

QString BoxValue::typeName() const { return kindName(kind()); }

bool BoxValue::isAnyList() const {
    switch (kind()) {
        case Kind::Bytes:
        case Kind::IntList:
        case Kind::DoubleList:
        case Kind::BoolList:
        case Kind::StringList:
        case Kind::List:
        case Kind::RefList:
            return true;
        default:
            return false;
    }
}

qint64 BoxValue::toInt(qint64 defaultValue) const { return isInt() ? std::get<qint64>(m_data) : defaultValue; }

double BoxValue::toDouble(double defaultValue) const {
    if (isDouble()) return std::get<double>(m_data);
    if (isInt()) return static_cast<double>(std::get<qint64>(m_data));
    return defaultValue;
}

bool BoxValue::toBool(bool defaultValue) const { return isBool() ? std::get<bool>(m_data) : defaultValue; }

QString BoxValue::toString(const QString &defaultValue) const {
    return isString() ? std::get<QString>(m_data) : defaultValue;
}

QByteArray BoxValue::toBytes() const { return isBytes() ? std::get<QByteArray>(m_data) : QByteArray(); }

QList<qint64> BoxValue::toIntList() const {
    if (isIntList()) return std::get<QList<qint64>>(m_data);
    if (isList())
        return fromGenericList<qint64>(*std::get<ListPtr>(m_data), &BoxValue::isInt,
                                       [](const BoxValue &v) { return v.toInt(); });
    return {};
}

QList<double> BoxValue::toDoubleList() const {
    if (isDoubleList()) return std::get<QList<double>>(m_data);
    if (isList())
        return fromGenericList<double>(*std::get<ListPtr>(m_data), &BoxValue::isDouble,
                                       [](const BoxValue &v) { return v.toDouble(); });
    return {};
}

QList<bool> BoxValue::toBoolList() const {
    if (isBoolList()) return std::get<QList<bool>>(m_data);
    if (isList())
        return fromGenericList<bool>(*std::get<ListPtr>(m_data), &BoxValue::isBool,
                                     [](const BoxValue &v) { return v.toBool(); });
    return {};
}

QStringList BoxValue::toStringList() const {
    if (isStringList()) return std::get<QStringList>(m_data);
    if (isList())
        return fromGenericList<QString>(*std::get<ListPtr>(m_data), &BoxValue::isString,
                                        [](const BoxValue &v) { return v.toString(); });
    return {};
}

QList<BoxValue> BoxValue::toList() const {
    QList<BoxValue> out;
    switch (kind()) {
        case Kind::List:
            return *std::get<ListPtr>(m_data);
        case Kind::Bytes:
            for (char b : std::get<QByteArray>(m_data)) out.append(static_cast<qint64>(static_cast<unsigned char>(b)));
            return out;
        case Kind::IntList:
            for (qint64 v : std::get<QList<qint64>>(m_data)) out.append(v);
            return out;
        case Kind::DoubleList:
            for (double v : std::get<QList<double>>(m_data)) out.append(v);
            return out;
        case Kind::BoolList:
            for (bool v : std::get<QList<bool>>(m_data)) out.append(v);
            return out;
        case Kind::StringList:
            for (const QString &v : std::get<QStringList>(m_data)) out.append(v);
            return out;
        case Kind::RefList:
            return std::get<RefListPtr>(m_data)->values();
        default:
            return out;
    }
}

const BoxMap &BoxValue::toMap() const {
    static const BoxMap kEmpty;
    return isMap() ? *std::get<MapPtr>(m_data) : kEmpty;
}

std::optional<DateTime> BoxValue::toDateTime() const {
    if (isDateTime()) return std::get<DateTime>(m_data);
    if (isDateTimeWithoutTZ()) return std::get<DateTimeWithoutTZ>(m_data).dateTime();
    return std::nullopt;
}

std::optional<DateTimeWithoutTZ> BoxValue::toDateTimeWithoutTZ() const {
    if (isDateTimeWithoutTZ()) return std::get<DateTimeWithoutTZ>(m_data);
    return std::nullopt;
}

std::optional<BigInteger> BoxValue::toBigInt() const {
    if (isBigInt()) return std::get<BigInteger>(m_data);
    return std::nullopt;
}

const LedraListImpl *BoxValue::refList() const { return isRefList() ? std::get<RefListPtr>(m_data).get() : nullptr; }

bool BoxValue::equals(const BoxValue &a, const BoxValue &b) {
    if (a.m_data.index() != b.m_data.index()) return false;
    using Kind = BoxValue::Kind;
    switch (a.kind()) {
        case Kind::Double:
            return sameDouble(std::get<double>(a.m_data), std::get<double>(b.m_data));
        case Kind::DoubleList: {
            const auto &x = std::get<QList<double>>(a.m_data);
            const auto &y = std::get<QList<double>>(b.m_data);
            if (x.size() != y.size()) return false;
            for (qsizetype i = 0; i < x.size(); ++i) {
                if (!sameDouble(x[i], y[i])) return false;
            }
            return true;
        }
        case Kind::List:
            return *std::get<ListPtr>(a.m_data) == *std::get<ListPtr>(b.m_data);
        case Kind::Map:
            return *std::get<MapPtr>(a.m_data) == *std::get<MapPtr>(b.m_data);
        case Kind::RefList:
            return *std::get<RefListPtr>(a.m_data) == *std::get<RefListPtr>(b.m_data);
        default:
            return a.m_data == b.m_data;
    }
}

size_t BoxValue::hash(const BoxValue &value, size_t seed) {
    using Kind = BoxValue::Kind;
    const size_t k = ::qHash(static_cast<int>(value.kind()), seed);
    switch (value.kind()) {
        case Kind::Null:
            return k;
        case Kind::Int:
            return k ^ ::qHash(value.toInt(), seed);
        case Kind::Double:
            return k ^ hashDouble(value.toDouble(), seed);
        case Kind::Bool:
            return k ^ ::qHash(value.toBool(), seed);
        case Kind::String:
            return k ^ ::qHash(std::get<QString>(value.m_data), seed);
        case Kind::Bytes:
            return k ^ ::qHash(std::get<QByteArray>(value.m_data), seed);
        case Kind::IntList: {
            const auto &list = std::get<QList<qint64>>(value.m_data);
            return k ^ ::qHashRange(list.cbegin(), list.cend(), seed);
        }
        case Kind::DoubleList: {
            size_t h = k;
            for (double d : std::get<QList<double>>(value.m_data)) h = h * 31 + hashDouble(d, seed);
            return h;
        }
        case Kind::BoolList: {
            size_t h = k;
            for (bool b : std::get<QList<bool>>(value.m_data)) h = h * 31 + (b ? 1 : 2);
            return h;
        }
        case Kind::StringList: {
            const auto &list = std::get<QStringList>(value.m_data);
            return k ^ ::qHashRange(list.cbegin(), list.cend(), seed);
        }
        case Kind::List: {
            size_t h = k;
            for (const BoxValue &v : *std::get<ListPtr>(value.m_data)) h = h * 31 + qHash(v, seed);
            return h;
        }
        case Kind::Map: {
            // Order-independent, as map equality is.
            size_t h = k;
            for (const auto &[key, v] : *std::get<MapPtr>(value.m_data)) h += qHash(key, seed) ^ (qHash(v, seed) * 31);
            return h;
        }
        case Kind::DateTime: {
            const DateTime &d = std::get<DateTime>(value.m_data);
            return k ^ ::qHash(d.microsecondsSinceEpoch(), seed) ^ (d.isUtc() ? 1 : 0);
        }
        case Kind::DateTimeWithoutTZ:
            return k ^ ::qHash(std::get<DateTimeWithoutTZ>(value.m_data).dateTime().microsecondsSinceEpoch(), seed);
        case Kind::BigInt:
            return k ^ ::qHash(std::get<BigInteger>(value.m_data).toString(), seed);
        case Kind::RefList:
            return k ^ ::qHash(std::get<RefListPtr>(value.m_data)->boxName(), seed);
    }
    return k;
}

QString BoxValue::debugText() const {
    QStringList parts;
    switch (kind()) {
        case Kind::Null:
            return QStringLiteral("null");
        case Kind::Int:
            return QString::number(toInt());
        case Kind::Double:
            return QString::number(toDouble(), 'g', 17);
        case Kind::Bool:
            return toBool() ? QStringLiteral("true") : QStringLiteral("false");
        case Kind::String:
            return toString();
        case Kind::Map:
            for (const auto &[key, v] : toMap()) parts << key.debugText() + QStringLiteral(": ") + v.debugText();
            return QLatin1Char('{') + parts.join(QStringLiteral(", ")) + QLatin1Char('}');
        case Kind::DateTime:
            return std::get<DateTime>(m_data).toIsoString();
        case Kind::DateTimeWithoutTZ:
            return std::get<DateTimeWithoutTZ>(m_data).dateTime().toIsoString();
        case Kind::BigInt:
            return std::get<BigInteger>(m_data).toString();
        case Kind::RefList: {
            const auto &ref = *std::get<RefListPtr>(m_data);
            for (const BoxKey &key : ref.keys()) parts << key.displayText();
            return QStringLiteral("LedraList(%1, ").arg(ref.boxName()) + listText(parts) + QLatin1Char(')');
        }
        case Kind::List:
            for (const BoxValue &v : *std::get<ListPtr>(m_data)) parts << v.debugText();
            return listText(parts);
        default:
            for (const BoxValue &v : toList()) parts << v.debugText();
            return listText(parts);
    }
}

// ---- BoxMap ----

BoxMap::BoxMap(std::initializer_list<Entry> entries) {
    for (const Entry &e : entries) insert(e.first, e.second);
}

BoxMap::BoxMap(const BoxMap &other) : m_entries(other.m_entries) {
    if (other.m_index) m_index = std::make_unique<QHash<BoxValue, qsizetype>>(*other.m_index);
}

BoxMap &BoxMap::operator=(const BoxMap &other) {
    if (this != &other) {
        m_entries = other.m_entries;
        m_index = other.m_index ? std::make_unique<QHash<BoxValue, qsizetype>>(*other.m_index) : nullptr;
    }
    return *this;
}

BoxMap::~BoxMap() = default;

qsizetype BoxMap::indexOf(const BoxValue &key) const {
    if (m_index) return m_index->value(key, -1);
    if (key.isString()) return indexOf(QStringView(std::get<QString>(key.m_data)));
    for (size_t i = 0; i < m_entries.size(); ++i) {
        if (m_entries[i].first == key) return static_cast<qsizetype>(i);
    }
    return -1;
}

qsizetype BoxMap::indexOf(QStringView key) const {
    if (m_index) return m_index->value(BoxValue(key), -1);
    for (size_t i = 0; i < m_entries.size(); ++i) {
        const BoxValue &k = m_entries[i].first;
        if (k.isString() && QStringView(std::get<QString>(k.m_data)) == key) return static_cast<qsizetype>(i);
    }
    return -1;
}

BoxValue BoxMap::value(const BoxValue &key, const BoxValue &defaultValue) const {
    const qsizetype i = indexOf(key);
    return i < 0 ? defaultValue : m_entries[static_cast<size_t>(i)].second;
}

BoxValue BoxMap::value(QStringView key, const BoxValue &defaultValue) const {
    const qsizetype i = indexOf(key);
    return i < 0 ? defaultValue : m_entries[static_cast<size_t>(i)].second;
}

const BoxValue *BoxMap::find(const BoxValue &key) const {
    const qsizetype i = indexOf(key);
    return i < 0 ? nullptr : &m_entries[static_cast<size_t>(i)].second;
}

const BoxValue *BoxMap::find(QStringView key) const {
    const qsizetype i = indexOf(key);
    return i < 0 ? nullptr : &m_entries[static_cast<size_t>(i)].second;
}

void BoxMap::insert(const BoxValue &key, const BoxValue &value) { insert(BoxValue(key), BoxValue(value)); }

void BoxMap::insert(BoxValue &&key, BoxValue &&value) {
    const qsizetype i = indexOf(key);
    if (i >= 0) {
        m_entries[static_cast<size_t>(i)].second = std::move(value);
        return;
    }
    if (m_index) m_index->insert(key, size());
    m_entries.emplace_back(std::move(key), std::move(value));
    if (!m_index && size() > kIndexThreshold) rebuildIndex();
}

bool BoxMap::remove(const BoxValue &key) {
    const qsizetype i = indexOf(key);
    if (i < 0) return false;
    m_entries.erase(m_entries.begin() + i);
    if (m_index) rebuildIndex();
    return true;
}

void BoxMap::clear() {
    m_entries.clear();
    m_index.reset();
}

void BoxMap::rebuildIndex() {
    if (size() <= kIndexThreshold) {
        m_index.reset();
        return;
    }
    m_index = std::make_unique<QHash<BoxValue, qsizetype>>();
    m_index->reserve(size());
    for (size_t i = 0; i < m_entries.size(); ++i) m_index->insert(m_entries[i].first, static_cast<qsizetype>(i));
}

QList<BoxValue> BoxMap::keys() const {
    QList<BoxValue> out;
    out.reserve(size());
    for (const Entry &e : m_entries) out.append(e.first);
    return out;
}

QList<BoxValue> BoxMap::values() const {
    QList<BoxValue> out;
    out.reserve(size());
    for (const Entry &e : m_entries) out.append(e.second);
    return out;
}

bool operator==(const BoxMap &a, const BoxMap &b) {
    if (a.size() != b.size()) return false;
    for (const auto &[key, value] : a.m_entries) {
        const BoxValue *other = b.find(key);
        if (!other || !(*other == value)) return false;
    }
    return true;
}

}  // namespace qo
