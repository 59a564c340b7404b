#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

namespace qo {

// A point in time with microsecond precision and a flag that says whether it is shown in UTC or in
// the local zone. QDateTime keeps milliseconds only, which is too coarse for the stored records.
class DateTime {
public:
    DateTime() = default;
    static DateTime fromMicrosecondsSinceEpoch(qint64 us, bool utc = false);
    static DateTime fromMillisecondsSinceEpoch(qint64 ms, bool utc = false);
    static DateTime nowUtc();
    static DateTime nowLocal();

    // Reads any ISO-8601 date or date-time text ("2024-05-01", "2024-05-01T10:00:00.123456Z",
    // "2024-05-01 10:00:00+02:00", ...). A text with a zone designator gives a UTC value, one without
    // gives a local value. Returns nothing for text that is not such a date.
    static std::optional<DateTime> parseIso(const QString &text);

    qint64 microsecondsSinceEpoch() const { return m_us; }
    // Rounded toward minus infinity, as the stored form needs.
    qint64 millisecondsSinceEpoch() const;
    bool isUtc() const { return m_utc; }

    DateTime toUtc() const { return DateTime(m_us, true); }
    DateTime toLocal() const { return DateTime(m_us, false); }
    DateTime addMicroseconds(qint64 us) const { return DateTime(m_us + us, m_utc); }
    DateTime addMilliseconds(qint64 ms) const { return DateTime(m_us + ms * 1000, m_utc); }
    DateTime addSeconds(qint64 s) const { return DateTime(m_us + s * 1000000, m_utc); }

    // YYYY-MM-DDTHH:MM:SS.mmm, three more digits when the microseconds are not zero, a trailing Z for
    // UTC values and no offset for local ones.
    QString toIsoString() const;

    // Calendar fields in the value's own zone.
    struct Fields {
        int year, month, day, hour, minute, second, millisecond, microsecond;
    };
    Fields fields() const;

    friend bool operator==(const DateTime &a, const DateTime &b) { return a.m_us == b.m_us && a.m_utc == b.m_utc; }
    // Order is by instant only.
    friend bool operator<(const DateTime &a, const DateTime &b) { return a.m_us < b.m_us; }
    friend bool operator>(const DateTime &a, const DateTime &b) { return b < a; }
    friend bool operator<=(const DateTime &a, const DateTime &b) { return !(b < a); }
    friend bool operator>=(const DateTime &a, const DateTime &b) { return !(a < b); }
    bool isSameMoment(const DateTime &o) const { return m_us == o.m_us; }

private:
    DateTime(qint64 us, bool utc) : m_us(us), m_utc(utc) {}
    qint64 m_us = 0;
    bool m_utc = false;
};

}  // namespace qo
