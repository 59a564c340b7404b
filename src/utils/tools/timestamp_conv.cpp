#include "utils/tools/timestamp_conv.h"

#include "core/clock.h"
#include "utils/tools/tool_errors.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QTimeZone>

namespace qo {
namespace {

constexpr qint64 kMicrosPerSecond = 1'000'000;
constexpr qint64 kMicrosPerDay = 86'400 * kMicrosPerSecond;

// Days since 1970-01-01 of a proleptic Gregorian date, and back (Howard Hinnant's algorithms).
qint64 daysFromCivil(qint64 y, int m, int d) {
    y -= m <= 2;
    const qint64 era = (y >= 0 ? y : y - 399) / 400;
    const qint64 yoe = y - era * 400;
    const qint64 doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const qint64 doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

struct Civil {
    qint64 year;
    int month, day;
};

Civil civilFromDays(qint64 z) {
    z += 719468;
    const qint64 era = (z >= 0 ? z : z - 146096) / 146097;
    const qint64 doe = z - era * 146097;
    const qint64 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const qint64 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const qint64 mp = (5 * doy + 2) / 153;
    const int d = int(doy - (153 * mp + 2) / 5 + 1);
    const int m = int(mp < 10 ? mp + 3 : mp - 9);
    return {yoe + era * 400 + (m <= 2), m, d};
}

bool isLeap(qint64 y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int daysInMonth(qint64 y, int m) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && isLeap(y) ? 29 : days[m - 1];
}

qint64 floorDiv(qint64 a, qint64 b) {
    const qint64 q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

QString pad(qint64 number, int width) { return QStringLiteral("%1").arg(number, width, 10, QLatin1Char('0')); }

struct Fields {
    qint64 year;
    int month, day, hour, minute, second;
    qint64 micros;  // within the second
};

Fields fieldsOf(qint64 instant) {
    const qint64 days = floorDiv(instant, kMicrosPerDay);
    const qint64 inDay = instant - days * kMicrosPerDay;
    const Civil c = civilFromDays(days);
    const qint64 secs = inDay / kMicrosPerSecond;
    return {c.year, c.month, c.day, int(secs / 3600), int(secs / 60 % 60), int(secs % 60), inDay % kMicrosPerSecond};
}

QString datePart(const Fields &f) {
    const QString year = f.year < 0 ? QLatin1Char('-') + pad(-f.year, 4) : pad(f.year, 4);
    return year + QLatin1Char('-') + pad(f.month, 2) + QLatin1Char('-') + pad(f.day, 2);
}

QString timePart(const Fields &f) {
    return pad(f.hour, 2) + QLatin1Char(':') + pad(f.minute, 2) + QLatin1Char(':') + pad(f.second, 2);
}

QString fractionPart(const Fields &f) {
    if (f.micros == 0) return {};
    if (f.micros % 1000 == 0) return QLatin1Char('.') + pad(f.micros / 1000, 3);
    return QLatin1Char('.') + pad(f.micros / 1000, 3) + pad(f.micros % 1000, 3);
}

QString offsetSuffix(int offsetSeconds) {
    if (offsetSeconds == 0) return QStringLiteral("Z");
    const int minutes = (offsetSeconds < 0 ? -offsetSeconds : offsetSeconds) / 60;
    return QLatin1Char(offsetSeconds < 0 ? '-' : '+') + pad(minutes / 60, 2) + QLatin1Char(':') + pad(minutes % 60, 2);
}

[[noreturn]] void fail(const char *prefix, const QString &input) {
    throw ToolFormatError(QString::fromUtf8(prefix) + QStringLiteral("\"") + input + QStringLiteral("\""), input);
}

// A run of decimal digits with an optional sign as a signed 64-bit integer, or none when it does not fit.
std::optional<qint64> readInt64(QStringView digits, bool negative) {
    unsigned __int128 value = 0;
    for (QChar c : digits) {
        value = value * 10 + unsigned(c.unicode() - '0');
        if (value > (unsigned __int128)(quint64(1) << 63)) return std::nullopt;
    }
    if (!negative && value == (unsigned __int128)(quint64(1) << 63)) return std::nullopt;
    return negative ? qint64(-(__int128)value) : qint64(value);
}

qint64 fromMicros(__int128 count, const QString &input) {
    if (count > TimestampConv::kMaxMicros || count < -TimestampConv::kMaxMicros)
        fail("Fecha fuera del rango representable: ", input);
    return qint64(count);
}

__int128 fractionalSecondsToMicros(QString text, const QString &input) {
    const bool negative = text.startsWith(QLatin1Char('-'));
    if (text.startsWith(QLatin1Char('-')) || text.startsWith(QLatin1Char('+'))) text.remove(0, 1);
    const qsizetype dot = text.indexOf(QLatin1Char('.'));
    const auto whole = readInt64(QStringView(text).left(dot), false);
    if (!whole) fail("Número fuera de rango: ", input);
    QString fraction = text.mid(dot + 1).left(6);
    while (fraction.size() < 6) fraction += QLatin1Char('0');
    const __int128 micros = (__int128)*whole * kMicrosPerSecond + fraction.toLongLong();
    return negative ? -micros : micros;
}

const QRegularExpression &isoRangesPattern() {
    static const QRegularExpression re(QStringLiteral(
        R"(^[+-]?(\d{4,6})-?(\d\d)-?(\d\d)(?:[ T](\d\d)(?::?(\d\d)(?::?(\d\d))?)?)?)"));
    return re;
}

// Refuses fields the reader would otherwise carry into the next unit (30 February, hour 24); a
// leap second of 60 is let through and becomes the next minute.
bool isoRangesOk(const QString &text) {
    const auto m = isoRangesPattern().match(text);
    if (!m.hasMatch()) return true;
    const qint64 year = m.captured(1).toLongLong() * (text.startsWith(QLatin1Char('-')) ? -1 : 1);
    const int month = m.captured(2).toInt();
    const int day = m.captured(3).toInt();
    if (month < 1 || month > 12) return false;
    if (day < 1 || day > daysInMonth(year, month)) return false;
    if (m.capturedLength(4) > 0 && m.captured(4).toInt() > 23) return false;
    if (m.capturedLength(5) > 0 && m.captured(5).toInt() > 59) return false;
    if (m.capturedLength(6) > 0 && m.captured(6).toInt() > 60) return false;
    return true;
}

const QRegularExpression &isoPattern() {
    static const QRegularExpression re(QStringLiteral(
        R"(^([+-]?\d{4,6})-?(\d\d)-?(\d\d)(?:[ T](\d\d)(?::?(\d\d)(?::?(\d\d)(?:[.,](\d+))?)?)?( ?[zZ]| ?([-+])(\d\d)(?::?(\d\d))?)?)?$)"));
    return re;
}

// The ISO-8601 reader: the instant, or none when the text is not such a date or lies out of range.
std::optional<qint64> readIso(const QString &text) {
    const auto m = isoPattern().match(text);
    if (!m.hasMatch()) return std::nullopt;
    const qint64 year = m.captured(1).toLongLong();
    const int month = m.captured(2).toInt();
    const int day = m.captured(3).toInt();
    if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month)) return std::nullopt;
    const int hour = m.captured(4).toInt();
    const int minute = m.captured(5).toInt();
    const int second = m.captured(6).toInt();
    QString fraction = m.captured(7).left(6);
    while (!fraction.isEmpty() && fraction.size() < 6) fraction += QLatin1Char('0');
    __int128 micros = (__int128)daysFromCivil(year, month, day) * kMicrosPerDay +
                      ((qint64(hour) * 3600 + minute * 60 + second) * kMicrosPerSecond) + fraction.toLongLong();
    if (m.capturedLength(8) > 0) {
        if (m.capturedLength(9) > 0) {
            const qint64 offset = (m.captured(10).toLongLong() * 3600 + m.captured(11).toLongLong() * 60) * kMicrosPerSecond;
            micros -= m.captured(9) == QLatin1String("-") ? -offset : offset;
        }
    } else {
        // Local time: the offset of the zone at that wall-clock time, found in two steps so a time
        // next to a daylight-saving change takes the offset in force at the instant it names.
        if (micros > TimestampConv::kMaxMicros || micros < -TimestampConv::kMaxMicros) return std::nullopt;
        const qint64 wall = qint64(micros);
        const qint64 first = wall - qint64(TimestampConv::localOffsetAt(wall)) * kMicrosPerSecond;
        micros = (__int128)wall - (__int128)TimestampConv::localOffsetAt(first) * kMicrosPerSecond;
    }
    if (micros > TimestampConv::kMaxMicros || micros < -TimestampConv::kMaxMicros) return std::nullopt;
    return qint64(micros);
}

}  // namespace

int TimestampInfo::localOffset() const { return TimestampConv::localOffsetAt(instant); }
qint64 TimestampInfo::epochSeconds() const { return floorDiv(instant, kMicrosPerSecond); }
qint64 TimestampInfo::epochMillis() const { return floorDiv(instant, 1000); }
QString TimestampInfo::utcIso() const { return TimestampConv::isoWithOffset(instant, 0); }

TimestampInfo TimestampConv::parse(const QString &input) {
    const QString text = input.trimmed();
    if (text.isEmpty()) throw ToolFormatError(QStringLiteral("Entrada vacía"), input);

    static const QRegularExpression whole(QStringLiteral(R"(^[+-]?\d+$)"));
    static const QRegularExpression decimal(QStringLiteral(R"(^[+-]?\d+\.\d+$)"));
    if (whole.match(text).hasMatch()) {
        const bool negative = text.startsWith(QLatin1Char('-'));
        const QStringView digits = QStringView(text).mid(text.front().isDigit() ? 0 : 1);
        const auto n = readInt64(digits, negative);
        if (!n) fail("Número fuera de rango: ", input);
        const unsigned __int128 magnitude = negative ? (unsigned __int128)(-(__int128)*n) : (unsigned __int128)*n;
        if (magnitude < 1'000'000'000'000ULL)
            return {fromMicros((__int128)*n * kMicrosPerSecond, input), TimestampUnit::seconds};
        if (magnitude < 1'000'000'000'000'000ULL) return {fromMicros((__int128)*n * 1000, input), TimestampUnit::milliseconds};
        return {fromMicros(*n, input), TimestampUnit::microseconds};
    }
    if (decimal.match(text).hasMatch())
        return {fromMicros(fractionalSecondsToMicros(text, input), input), TimestampUnit::seconds};
    if (isoRangesOk(text)) {
        if (const auto instant = readIso(text)) return {*instant, TimestampUnit::iso};
    }
    fail("Ni timestamp Unix ni fecha ISO-8601: ", input);
}

std::optional<TimestampInfo> TimestampConv::tryParse(const QString &text) {
    try {
        return parse(text);
    } catch (const ToolFormatError &) {
        return std::nullopt;
    }
}

TimestampInfo TimestampConv::now() { return {Clock::system().nowUtc().microsecondsSinceEpoch(), TimestampUnit::iso}; }

QString TimestampConv::isoWithOffset(qint64 instant, int offsetSeconds) {
    const Fields f = fieldsOf(instant + qint64(offsetSeconds) * kMicrosPerSecond);
    return datePart(f) + QLatin1Char('T') + timePart(f) + fractionPart(f) + offsetSuffix(offsetSeconds);
}

QString TimestampConv::formatHuman(qint64 instant, int offsetSeconds) {
    const Fields f = fieldsOf(instant + qint64(offsetSeconds) * kMicrosPerSecond);
    return datePart(f) + QLatin1Char(' ') + timePart(f);
}

QString TimestampConv::offsetLabel(int offsetSeconds) {
    return offsetSeconds == 0 ? QStringLiteral("UTC") : QStringLiteral("UTC") + offsetSuffix(offsetSeconds);
}

QString TimestampConv::formatRelative(qint64 instant, qint64 now) {
    const __int128 d = (__int128)instant - now;
    const unsigned __int128 m = d < 0 ? (unsigned __int128)(-d) : (unsigned __int128)d;
    if (m < 1'000'000) return QStringLiteral("0s");
    const qint64 amounts[] = {qint64(m / 86'400'000'000ULL), qint64(m / 3'600'000'000ULL % 24),
                              qint64(m / 60'000'000 % 60), qint64(m / 1'000'000 % 60)};
    const char letters[] = {'d', 'h', 'm', 's'};
    for (int i = 0; i < 4; ++i) {
        if (amounts[i] == 0) continue;
        QString out = QLatin1Char(d < 0 ? '-' : '+') + QString::number(amounts[i]) + QLatin1Char(letters[i]);
        if (i + 1 < 4 && amounts[i + 1] > 0)
            out += QLatin1Char(' ') + QString::number(amounts[i + 1]) + QLatin1Char(letters[i + 1]);
        return out;
    }
    return QStringLiteral("0s");
}

int TimestampConv::localOffsetAt(qint64 instant) {
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(floorDiv(instant, 1000), QTimeZone::utc());
    return QTimeZone::systemTimeZone().offsetFromUtc(at);
}

const QList<int> &TimestampConv::offsetChoices() {
    static const QList<int> choices = [] {
        const int hm[][2] = {{-12, 0}, {-11, 0}, {-10, 0}, {-9, 30}, {-9, 0}, {-8, 0}, {-7, 0}, {-6, 0}, {-5, 0}, {-4, 0},
                             {-3, 30}, {-3, 0},  {-2, 0},  {-1, 0},  {0, 0},  {1, 0},  {2, 0},  {3, 0},  {3, 30}, {4, 0},
                             {4, 30},  {5, 0},   {5, 30},  {5, 45},  {6, 0},  {6, 30}, {7, 0},  {8, 0},  {8, 45}, {9, 0},
                             {9, 30},  {10, 0},  {10, 30}, {11, 0},  {12, 0}, {12, 45}, {13, 0}, {14, 0}};
        QList<int> out;
        for (const auto &[h, m] : hm) out << (h < 0 ? -(-h * 3600 + m * 60) : h * 3600 + m * 60);
        return out;
    }();
    return choices;
}

}  // namespace qo
