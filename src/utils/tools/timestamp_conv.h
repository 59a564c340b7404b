#pragma once

// Reading and writing points in time for the timestamp tool, the format converter and the JWT
// decoder. An instant is a count of microseconds since 1970-01-01T00:00:00Z in a signed 64-bit
// integer, within ±8,640,000,000,000,000,000 µs (±100,000,000 days); the calendar arithmetic is our
// own (proleptic Gregorian), so years far outside QDateTime's comfortable range and microseconds both
// survive. Offsets are seconds east of UTC; texts show them in whole minutes.
//
//   TimestampInfo info = TimestampConv::parse(u"1724680800"_s);    // seconds, 2024-08-26T14:00:00Z
//   TimestampConv::isoWithOffset(info.instant, -(3 * 3600 + 1800)); // "2024-08-26T10:30:00-03:30"
//
// `parse` throws ToolFormatError with a Spanish developer text; `tryParse` turns exactly that into none.

#include <QList>
#include <QString>
#include <QtGlobal>

#include <optional>

namespace qo {

enum class TimestampUnit { seconds, milliseconds, microseconds, iso };

struct TimestampInfo {
    qint64 instant = 0;  // µs since the epoch, UTC
    TimestampUnit unit = TimestampUnit::iso;

    // The device's offset from UTC at the instant, daylight saving included, in seconds.
    int localOffset() const;
    // Whole seconds and milliseconds, rounded towards negative infinity.
    qint64 epochSeconds() const;
    qint64 epochMillis() const;
    QString utcIso() const;
};

class TimestampConv {
public:
    static constexpr qint64 kMaxMicros = 8'640'000'000'000'000'000LL;

    static TimestampInfo parse(const QString &text);
    static std::optional<TimestampInfo> tryParse(const QString &text);
    static TimestampInfo now();

    static QString isoWithOffset(qint64 instant, int offsetSeconds);
    static QString formatHuman(qint64 instant, int offsetSeconds);
    static QString offsetLabel(int offsetSeconds);
    static QString formatRelative(qint64 instant, qint64 now);

    // The device's offset from UTC at an instant, in seconds.
    static int localOffsetAt(qint64 instant);
    // The 38 offsets the timestamp screen offers, in seconds, west to east.
    static const QList<int> &offsetChoices();
};

}  // namespace qo
