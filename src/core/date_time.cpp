#include "core/date_time.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QTimeZone>

#include <chrono>

namespace qo {

namespace {

qint64 floorDiv(qint64 a, qint64 b) {
    qint64 q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

qint64 floorMod(qint64 a, qint64 b) { return a - floorDiv(a, b) * b; }

// Days since 1970-01-01 of a proleptic Gregorian date (Howard Hinnant's algorithm).
qint64 daysFromCivil(qint64 y, unsigned m, unsigned d) {
    y -= m <= 2;
    const qint64 era = floorDiv(y, 400);
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<qint64>(doe) - 719468;
}

void civilFromDays(qint64 z, int &y, int &m, int &d) {
    z += 719468;
    const qint64 era = floorDiv(z, 146097);
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const qint64 yy = static_cast<qint64>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int>(yy + (m <= 2));
}

// Offset of the local zone from UTC, in seconds, at the given instant.
qint64 localOffsetSeconds(qint64 msSinceEpoch) {
    return QDateTime::fromMSecsSinceEpoch(msSinceEpoch, QTimeZone::systemTimeZone()).offsetFromUtc();
}

QString pad(qint64 v, int width) { return QString::number(v).rightJustified(width, QLatin1Char('0')); }

}  // namespace

DateTime DateTime::fromMicrosecondsSinceEpoch(qint64 us, bool utc) { return DateTime(us, utc); }

DateTime DateTime::fromMillisecondsSinceEpoch(qint64 ms, bool utc) { return DateTime(ms * 1000, utc); }

DateTime DateTime::nowUtc() {
    using namespace std::chrono;
    return DateTime(duration_cast<microseconds>(system_clock::now().time_since_epoch()).count(), true);
}

DateTime DateTime::nowLocal() { return nowUtc().toLocal(); }

qint64 DateTime::millisecondsSinceEpoch() const { return floorDiv(m_us, 1000); }

DateTime::Fields DateTime::fields() const {
    qint64 us = m_us;
    if (!m_utc) us += localOffsetSeconds(millisecondsSinceEpoch()) * 1000000;
    const qint64 usPerDay = 86400LL * 1000000;
    const qint64 days = floorDiv(us, usPerDay);
    qint64 rest = floorMod(us, usPerDay);
    Fields f{};
    civilFromDays(days, f.year, f.month, f.day);
    f.hour = static_cast<int>(rest / 3600000000LL);
    rest %= 3600000000LL;
    f.minute = static_cast<int>(rest / 60000000LL);
    rest %= 60000000LL;
    f.second = static_cast<int>(rest / 1000000);
    rest %= 1000000;
    f.millisecond = static_cast<int>(rest / 1000);
    f.microsecond = static_cast<int>(rest % 1000);
    return f;
}

QString DateTime::toIsoString() const {
    const Fields f = fields();
    QString year;
    if (f.year >= 0 && f.year <= 9999) {
        year = pad(f.year, 4);
    } else {
        year = (f.year < 0 ? QStringLiteral("-") : QStringLiteral("+")) + pad(qAbs(f.year), 6);
    }
    QString s = year + QLatin1Char('-') + pad(f.month, 2) + QLatin1Char('-') + pad(f.day, 2) + QLatin1Char('T') +
                pad(f.hour, 2) + QLatin1Char(':') + pad(f.minute, 2) + QLatin1Char(':') + pad(f.second, 2) +
                QLatin1Char('.') + pad(f.millisecond, 3);
    if (f.microsecond != 0) s += pad(f.microsecond, 3);
    if (m_utc) s += QLatin1Char('Z');
    return s;
}

std::optional<DateTime> DateTime::parseIso(const QString &text) {
    static const QRegularExpression re(QStringLiteral(
        R"(^([+-]?\d{4,6})-?(\d\d)-?(\d\d)(?:[ T](\d\d)(?::?(\d\d)(?::?(\d\d)(?:[.,](\d+))?)?)?( ?[zZ]| ?([-+])(\d\d)(?::?(\d\d))?)?)?$)"));
    const auto m = re.match(text);
    if (!m.hasMatch()) return std::nullopt;
    const qint64 year = m.captured(1).toLongLong();
    const int month = m.captured(2).toInt();
    const int day = m.captured(3).toInt();
    const int hour = m.captured(4).isEmpty() ? 0 : m.captured(4).toInt();
    const int minute = m.captured(5).isEmpty() ? 0 : m.captured(5).toInt();
    const int second = m.captured(6).isEmpty() ? 0 : m.captured(6).toInt();
    qint64 micros = 0;
    if (!m.captured(7).isEmpty()) {
        // Digits past the sixth are dropped, the rest scaled to microseconds.
        QString frac = m.captured(7).left(6);
        micros = frac.leftJustified(6, QLatin1Char('0')).toLongLong();
    }
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 24 || minute > 59 || second > 59) {
        return std::nullopt;
    }
    // Out-of-range days roll over into the next month, as ISO readers commonly do.
    const qint64 days = daysFromCivil(year, static_cast<unsigned>(month), 1) + day - 1;
    // The range of a date-time: 100,000,000 days either side of the epoch.
    if (days > 100'000'000 || days < -100'000'001) return std::nullopt;
    qint64 us = days * 86400LL * 1000000 +
                (hour * 3600LL + minute * 60LL + second) * 1000000 + micros;
    const bool zoned = !m.captured(8).isEmpty();
    if (zoned) {
        if (!m.captured(9).isEmpty()) {
            const qint64 offset = m.captured(10).toInt() * 3600LL + m.captured(11).toInt() * 60LL;
            us -= (m.captured(9) == QLatin1String("-") ? -offset : offset) * 1000000;
        }
        return DateTime(us, true);
    }
    // A local wall-clock time: find the instant whose local reading it is.
    const qint64 wallMs = floorDiv(us, 1000);
    qint64 guess = wallMs - localOffsetSeconds(wallMs) * 1000;
    guess = wallMs - localOffsetSeconds(guess) * 1000;
    return DateTime(guess * 1000 + floorMod(us, 1000), false);
}

}  // namespace qo
