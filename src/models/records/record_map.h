#pragma once

// The map form of the saved records: the box store's ordered value map with text keys, and the
// readers and writers that every record's toMap and fromMap are made of. Strict readers throw
// RecordFormatError naming the key; lenient ones give nothing for a value of another type.

#include "core/date_time.h"
#include "boxstore/box_value.h"

#include <QStringView>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <stdexcept>

namespace qo {

using RecordValue = BoxValue;
using RecordMap = BoxMap;

// A stored map that cannot be read as its record.
class RecordFormatError : public std::runtime_error {
public:
    explicit RecordFormatError(const QString &message)
        : std::runtime_error(message.toStdString()), m_message(message) {}
    QString message() const { return m_message; }

private:
    QString m_message;
};

namespace rec {

// --- looking at one value
bool isNull(const RecordValue &v);
std::optional<QString> asText(const RecordValue &v);
std::optional<qint64> asInt(const RecordValue &v);
// An integer or a double.
std::optional<double> asNumber(const RecordValue &v);
std::optional<bool> asBool(const RecordValue &v);
const RecordMap *asMap(const RecordValue &v);
// The elements of a list of any kind, or nothing when the value is no list.
std::optional<QList<RecordValue>> asList(const RecordValue &v);

// --- looking up keys
// The value under the text key, or null when the map has no such key.
const RecordValue *find(const RecordMap &map, QStringView key);
bool contains(const RecordMap &map, QStringView key);
// Every entry of the map, in order.
void forEach(const RecordMap &map, const std::function<void(const RecordValue &key, const RecordValue &value)> &fn);

// --- strict readers
QString requireText(const RecordMap &map, QStringView key);
// Text, or nothing for null or an absent key; any other type throws.
std::optional<QString> textOrNull(const RecordMap &map, QStringView key);
qint64 requireInt(const RecordMap &map, QStringView key);
std::optional<qint64> intOrNull(const RecordMap &map, QStringView key);
std::optional<bool> boolOrNull(const RecordMap &map, QStringView key);
std::optional<double> numberOrNull(const RecordMap &map, QStringView key);
// An ISO-8601 text.
DateTime requireDate(const RecordMap &map, QStringView key);
std::optional<DateTime> dateOrNull(const RecordMap &map, QStringView key);

// --- lenient readers: nothing when the value is absent or of another type
// An ISO-8601 text, else the current time in UTC.
DateTime dateOrNowUtc(const RecordMap &map, QStringView key);
std::optional<QString> textIfText(const RecordMap &map, QStringView key);
std::optional<qint64> intIfInt(const RecordMap &map, QStringView key);
std::optional<bool> boolIfBool(const RecordMap &map, QStringView key);
const RecordMap *mapIfMap(const RecordMap &map, QStringView key);
// The text elements of a list, in order, others dropped; nothing when the value is no list.
std::optional<QStringList> textElementsIfList(const RecordMap &map, QStringView key);

// --- building values
RecordValue nullValue();
RecordValue value(const QString &v);
RecordValue value(qint64 v);
RecordValue value(int v);
RecordValue value(double v);
RecordValue value(bool v);
RecordValue value(const QStringList &v);
RecordValue value(const QList<RecordValue> &v);
RecordValue value(const RecordMap &v);
RecordValue value(const DateTime &v) = delete;  // dates are stored as ISO text: use isoValue
RecordValue isoValue(const DateTime &v);
template <typename T>
RecordValue value(const std::optional<T> &v) {
    return v ? value(*v) : nullValue();
}
RecordValue isoValue(const std::optional<DateTime> &v);

// --- changing maps
// Appends the key, or replaces its value in place when the map has it.
void set(RecordMap &map, QStringView key, const RecordValue &v);
void set(RecordMap &map, const QString &key, const RecordValue &v);
void remove(RecordMap &map, QStringView key);
// The text keys of the map, in order.
QStringList keys(const RecordMap &map);

// For tests and error texts: a compact rendering of a value.
QString describe(const RecordValue &v);

}  // namespace rec
}  // namespace qo
