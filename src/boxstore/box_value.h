#pragma once

#include "boxstore/box_key.h"
#include "core/date_time.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <concepts>
#include <initializer_list>
#include <memory>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

namespace qo {

class BoxValue;
class BoxMap;
class LedraListImpl;

// A date-time stored without its zone flag; it always reads back as a local time.
class DateTimeWithoutTZ {
public:
    DateTimeWithoutTZ() = default;
    explicit DateTimeWithoutTZ(const DateTime &value) : m_value(value.toLocal()) {}
    const DateTime &dateTime() const { return m_value; }
    friend bool operator==(const DateTimeWithoutTZ &a, const DateTimeWithoutTZ &b) { return a.m_value == b.m_value; }

private:
    DateTime m_value;
};

// An integer of any size, kept as its canonical decimal text ("-" for negatives, no leading zeros).
class BigInteger {
public:
    BigInteger() : m_text(QStringLiteral("0")) {}
    explicit BigInteger(qint64 value) : m_text(QString::number(value)) {}
    // Reads an optional sign followed by decimal digits; nothing for any other text.
    static std::optional<BigInteger> parse(QStringView text);
    const QString &toString() const { return m_text; }
    friend bool operator==(const BigInteger &a, const BigInteger &b) { return a.m_text == b.m_text; }

private:
    QString m_text;
};

// One stored value of a box: null, integer, double, bool, text, the typed lists, a generic list, a
// map that keeps insertion order, date-times, big integers and the (read-only) reference list.
// Copies are cheap: lists, maps and texts are shared until changed.
class BoxValue {
public:
    enum class Kind {
        Null,
        Int,
        Double,
        Bool,
        String,
        Bytes,
        IntList,
        DoubleList,
        BoolList,
        StringList,
        List,
        Map,
        DateTime,
        DateTimeWithoutTZ,
        BigInt,
        RefList,
    };

    BoxValue() = default;
    BoxValue(std::nullptr_t) {}
    template <std::integral T>
    requires(!std::same_as<T, bool> && !std::same_as<T, char>) BoxValue(T value) : m_data(static_cast<qint64>(value)) {}
    template <std::floating_point T>
    BoxValue(T value) : m_data(static_cast<double>(value)) {}
    template <std::same_as<bool> T>
    BoxValue(T value) : m_data(value) {}
    BoxValue(const QString &value) : m_data(value) {}
    BoxValue(QString &&value) : m_data(std::move(value)) {}
    BoxValue(QStringView value) : m_data(value.toString()) {}
    BoxValue(QLatin1StringView value) : m_data(QString(value)) {}
    BoxValue(const char *utf8) : m_data(QString::fromUtf8(utf8)) {}
    BoxValue(const QByteArray &bytes) : m_data(bytes) {}
    BoxValue(const QList<qint64> &list) : m_data(list) {}
    BoxValue(const QList<int> &list);
    BoxValue(const QList<double> &list) : m_data(list) {}
    BoxValue(const QList<bool> &list) : m_data(list) {}
    BoxValue(const QStringList &list) : m_data(list) {}
    BoxValue(const QList<BoxValue> &list);
    BoxValue(QList<BoxValue> &&list);
    BoxValue(const BoxMap &map);
    BoxValue(BoxMap &&map);
    BoxValue(const DateTime &value) : m_data(value) {}
    BoxValue(const DateTimeWithoutTZ &value) : m_data(value) {}
    BoxValue(const BigInteger &value) : m_data(value) {}
    BoxValue(const LedraListImpl &list);

    Kind kind() const { return static_cast<Kind>(m_data.index()); }
    // The kind's name, as errors show it ("String", "Map", ...).
    QString typeName() const;
    static QString kindName(Kind kind);

    bool isNull() const { return kind() == Kind::Null; }
    bool isInt() const { return kind() == Kind::Int; }
    bool isDouble() const { return kind() == Kind::Double; }
    bool isNumber() const { return isInt() || isDouble(); }
    bool isBool() const { return kind() == Kind::Bool; }
    bool isString() const { return kind() == Kind::String; }
    bool isBytes() const { return kind() == Kind::Bytes; }
    bool isIntList() const { return kind() == Kind::IntList; }
    bool isDoubleList() const { return kind() == Kind::DoubleList; }
    bool isBoolList() const { return kind() == Kind::BoolList; }
    bool isStringList() const { return kind() == Kind::StringList; }
    // A generic list (any values, nulls allowed).
    bool isList() const { return kind() == Kind::List; }
    // Any of the list kinds, the reference list included.
    bool isAnyList() const;
    bool isMap() const { return kind() == Kind::Map; }
    bool isDateTime() const { return kind() == Kind::DateTime; }
    bool isDateTimeWithoutTZ() const { return kind() == Kind::DateTimeWithoutTZ; }
    bool isBigInt() const { return kind() == Kind::BigInt; }
    bool isRefList() const { return kind() == Kind::RefList; }

    // Typed reads. A value of another kind gives the default (so lenient record readers can use them
    // directly; strict ones test isX() first).
    qint64 toInt(qint64 defaultValue = 0) const;
    // An integer or a double, as a double.
    double toDouble(double defaultValue = 0) const;
    bool toBool(bool defaultValue = false) const;
    QString toString(const QString &defaultValue = {}) const;
    QByteArray toBytes() const;
    // The typed lists also accept a generic list whose elements are all of that kind.
    QList<qint64> toIntList() const;
    QList<double> toDoubleList() const;
    QList<bool> toBoolList() const;
    QStringList toStringList() const;
    // Any list kind, as a list of values (a reference list reads as its resolved elements).
    QList<BoxValue> toList() const;
    // The map of a map value; an empty map for other kinds.
    const BoxMap &toMap() const;
    // A date-time, or a DateTimeWithoutTZ as its local date-time.
    std::optional<DateTime> toDateTime() const;
    std::optional<DateTimeWithoutTZ> toDateTimeWithoutTZ() const;
    std::optional<BigInteger> toBigInt() const;
    // The reference list of a RefList value, else null.
    const LedraListImpl *refList() const;

    // Values of different kinds are never equal (1 is not 1.0); NaN equals NaN so that a value
    // equals itself after a round trip; maps compare by content, not order.
    friend bool operator==(const BoxValue &a, const BoxValue &b) { return equals(a, b); }
    // Only found through its argument (a free qHash would capture qHash(int) calls in namespace qo).
    friend size_t qHash(const BoxValue &value, size_t seed = 0) { return hash(value, seed); }

    // A short text for diagnostics and test output.
    QString debugText() const;

private:
    friend class BoxMap;
    static bool equals(const BoxValue &a, const BoxValue &b);
    static size_t hash(const BoxValue &value, size_t seed);
    using ListPtr = std::shared_ptr<const QList<BoxValue>>;
    using MapPtr = std::shared_ptr<const BoxMap>;
    using RefListPtr = std::shared_ptr<const LedraListImpl>;
    // The index of each alternative is its Kind.
    std::variant<std::monostate, qint64, double, bool, QString, QByteArray, QList<qint64>, QList<double>, QList<bool>,
                 QStringList, ListPtr, MapPtr, DateTime, DateTimeWithoutTZ, BigInteger, RefListPtr>
        m_data;
};

// A map of values that keeps insertion order: the map form of a record (text keys) and the codec's
// map kind (any keys). Inserting an existing key replaces its value in place.
class BoxMap {
public:
    using Entry = std::pair<BoxValue, BoxValue>;
    using const_iterator = std::vector<Entry>::const_iterator;

    BoxMap() = default;
    BoxMap(std::initializer_list<Entry> entries);
    BoxMap(const BoxMap &other);
    BoxMap(BoxMap &&other) noexcept = default;
    BoxMap &operator=(const BoxMap &other);
    BoxMap &operator=(BoxMap &&other) noexcept = default;
    ~BoxMap();

    qsizetype size() const { return static_cast<qsizetype>(m_entries.size()); }
    bool isEmpty() const { return m_entries.empty(); }
    void reserve(qsizetype size) { m_entries.reserve(static_cast<size_t>(size)); }

    bool contains(const BoxValue &key) const { return indexOf(key) >= 0; }
    bool contains(QStringView key) const { return indexOf(key) >= 0; }
    // The value under the key, or the default (null) when there is none.
    BoxValue value(const BoxValue &key, const BoxValue &defaultValue = {}) const;
    BoxValue value(QStringView key, const BoxValue &defaultValue = {}) const;
    // The stored value, or null when absent (no copy).
    const BoxValue *find(const BoxValue &key) const;
    const BoxValue *find(QStringView key) const;

    void insert(const BoxValue &key, const BoxValue &value);
    void insert(BoxValue &&key, BoxValue &&value);
    bool remove(const BoxValue &key);
    void clear();

    QList<BoxValue> keys() const;
    QList<BoxValue> values() const;
    const std::vector<Entry> &entries() const { return m_entries; }
    const_iterator begin() const { return m_entries.begin(); }
    const_iterator end() const { return m_entries.end(); }

    // Same keys with equal values, in any order.
    friend bool operator==(const BoxMap &a, const BoxMap &b);

private:
    qsizetype indexOf(const BoxValue &key) const;
    qsizetype indexOf(QStringView key) const;
    void rebuildIndex();

    std::vector<Entry> m_entries;
    // Key -> position, kept only for larger maps; small ones are searched in order.
    std::unique_ptr<QHash<BoxValue, qsizetype>> m_index;
};

}  // namespace qo
