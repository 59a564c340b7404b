// Reading timestamps and dates, and the four text forms, over the tool's own edge cases.

#include "utils/tools/timestamp_conv.h"
#include "utils/tools/tool_errors.h"

#include "support/qt_print.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace qo {
namespace {

// Runs a test body in a named time zone and puts the old one back.
class ZoneScope {
public:
    explicit ZoneScope(const char *zone) {
        if (const char *old = std::getenv("TZ")) m_old = old;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~ZoneScope() {
        if (m_old.empty()) unsetenv("TZ");
        else setenv("TZ", m_old.c_str(), 1);
        tzset();
    }

private:
    std::string m_old;
};

QString utcIso(const char *text) { return TimestampConv::parse(QString::fromUtf8(text)).utcIso(); }

TEST(TimestampConvTest, TheUnitIsChosenByTheMagnitudeOfTheNumber) {
    struct Row {
        const char *input;
        TimestampUnit unit;
        const char *iso;
    };
    const Row rows[] = {
        {"1724680800", TimestampUnit::seconds, "2024-08-26T14:00:00Z"},
        {"1724680800123", TimestampUnit::milliseconds, "2024-08-26T14:00:00.123Z"},
        {"1724680800123456", TimestampUnit::microseconds, "2024-08-26T14:00:00.123456Z"},
        {"999999999999", TimestampUnit::seconds, "33658-09-27T01:46:39Z"},
        {"1000000000000", TimestampUnit::milliseconds, "2001-09-09T01:46:40Z"},
        {"-1", TimestampUnit::seconds, "1969-12-31T23:59:59Z"},
        {"-1724680800123", TimestampUnit::milliseconds, "1915-05-08T09:59:59.877Z"},
        {"+5", TimestampUnit::seconds, "1970-01-01T00:00:05Z"},
        {"  1724680800 ", TimestampUnit::seconds, "2024-08-26T14:00:00Z"},
        {"1724680800.5", TimestampUnit::seconds, "2024-08-26T14:00:00.500Z"},
        {"1.0000009", TimestampUnit::seconds, "1970-01-01T00:00:01Z"},
        {"0.0015", TimestampUnit::seconds, "1970-01-01T00:00:00.001500Z"},
        {"-1.5", TimestampUnit::seconds, "1969-12-31T23:59:58.500Z"},
        {"8640000000000000000", TimestampUnit::microseconds, "275760-09-13T00:00:00Z"},
        {"-8640000000000000000", TimestampUnit::microseconds, "-271821-04-20T00:00:00Z"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.input);
        const TimestampInfo info = TimestampConv::parse(QString::fromUtf8(row.input));
        EXPECT_EQ(info.unit, row.unit);
        EXPECT_EQ(info.utcIso(), QString::fromUtf8(row.iso));
    }
    const TimestampInfo minusOne = TimestampConv::parse(QStringLiteral("-1"));
    EXPECT_EQ(minusOne.epochSeconds(), -1);
    EXPECT_EQ(minusOne.epochMillis(), -1000);
    // Floor, not truncation, for a negative fraction.
    EXPECT_EQ(TimestampConv::parse(QStringLiteral("-1.5")).epochSeconds(), -2);
}

TEST(TimestampConvTest, IsoDatesAreReadWithTheirZoneOrTheDevicesAndFieldsAreRangeChecked) {
    ZoneScope zone("Asia/Kathmandu");
    EXPECT_EQ(utcIso("2024-08-26T14:00:00+02:00"), QStringLiteral("2024-08-26T12:00:00Z"));
    EXPECT_EQ(utcIso("2024-08-26 14:00:00z"), QStringLiteral("2024-08-26T14:00:00Z"));
    EXPECT_EQ(utcIso("20240826T140000,1234567Z"), QStringLiteral("2024-08-26T14:00:00.123456Z"));
    EXPECT_EQ(utcIso("2024-02-29"), QStringLiteral("2024-02-28T18:15:00Z"));  // local midnight at +05:45
    EXPECT_EQ(utcIso("2024-08-26T23:59:60Z"), QStringLiteral("2024-08-27T00:00:00Z"));
    EXPECT_EQ(utcIso("-0044-03-15T12:00:00Z"), QStringLiteral("-0044-03-15T12:00:00Z"));
    EXPECT_EQ(TimestampConv::parse(QStringLiteral("2024-08-26T14:00:00Z")).unit, TimestampUnit::iso);
    for (const char *bad : {"2024-02-30", "2023-02-29", "2024-13-01", "2024-08-26T24:00", "2024-08-26T10:60",
                            "2024-08-26Z", "2024-08-26T14:00:00+02:00 x", "yesterday"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(TimestampConv::tryParse(QString::fromUtf8(bad)).has_value());
    }
}

TEST(TimestampConvTest, FailuresCarryTheirTextWithTheInputAsPassed) {
    struct Row {
        const char *input;
        const char *message;
    };
    const Row rows[] = {
        {"   ", "Entrada vacía"},
        {"99999999999999999999", "Número fuera de rango: \"99999999999999999999\""},
        {"8640000000000000001", "Fecha fuera del rango representable: \"8640000000000000001\""},
        {"-9223372036854775808", "Fecha fuera del rango representable: \"-9223372036854775808\""},
        {"10000000000000.5", "Fecha fuera del rango representable: \"10000000000000.5\""},
        {"99999999999999999999.5", "Número fuera de rango: \"99999999999999999999.5\""},
        {" soon ", "Ni timestamp Unix ni fecha ISO-8601: \" soon \""},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.input);
        try {
            TimestampConv::parse(QString::fromUtf8(row.input));
            ADD_FAILURE() << "no error";
        } catch (const ToolFormatError &e) {
            EXPECT_EQ(e.message(), QString::fromUtf8(row.message));
        }
    }
}

TEST(TimestampConvTest, FormattersWriteOffsetsInMinutesAndRelativeTimeInTwoNeighbouringUnits) {
    const qint64 instant = TimestampConv::parse(QStringLiteral("2024-08-26T14:00:00Z")).instant;
    EXPECT_EQ(TimestampConv::isoWithOffset(instant, -(3 * 3600 + 1800)), QStringLiteral("2024-08-26T10:30:00-03:30"));
    EXPECT_EQ(TimestampConv::formatHuman(instant, 5 * 3600 + 45 * 60), QStringLiteral("2024-08-26 19:45:00"));
    EXPECT_EQ(TimestampConv::offsetLabel(0), QStringLiteral("UTC"));
    EXPECT_EQ(TimestampConv::offsetLabel(5 * 3600 + 45 * 60), QStringLiteral("UTC+05:45"));
    EXPECT_EQ(TimestampConv::offsetLabel(-(9 * 3600 + 1800)), QStringLiteral("UTC-09:30"));

    const qint64 s = 1'000'000, h = 3600 * s, d = 24 * h;
    struct Row {
        qint64 delta;
        const char *text;
    };
    const Row rows[] = {{999'999, "0s"},          {-999'999, "0s"},         {h, "+1h"},       {-(2 * d + 3 * h), "-2d 3h"},
                        {d + 5 * 60 * s, "+1d"}, {2 * d + 61 * s, "+2d"}, {90 * s, "+1m 30s"}, {-45 * s, "-45s"}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(TimestampConv::formatRelative(instant + row.delta, instant), QString::fromUtf8(row.text));
    }
    EXPECT_EQ(TimestampConv::offsetChoices().size(), 38);
    EXPECT_EQ(TimestampConv::offsetChoices().front(), -12 * 3600);
    EXPECT_EQ(TimestampConv::offsetChoices().back(), 14 * 3600);
}

TEST(TimestampConvTest, TheLocalOffsetFollowsTheZoneAtTheInstant) {
    const qint64 winter = TimestampConv::parse(QStringLiteral("2024-01-15T12:00:00Z")).instant;
    const qint64 summer = TimestampConv::parse(QStringLiteral("2024-07-15T12:00:00Z")).instant;
    {
        ZoneScope zone("UTC");
        EXPECT_EQ(TimestampConv::localOffsetAt(summer), 0);
    }
    {
        ZoneScope zone("America/St_Johns");
        EXPECT_EQ(TimestampConv::localOffsetAt(winter), -(3 * 3600 + 1800));
        EXPECT_EQ(TimestampConv::localOffsetAt(summer), -(2 * 3600 + 1800));
        EXPECT_EQ(TimestampConv::offsetLabel(TimestampConv::localOffsetAt(summer)), QStringLiteral("UTC-02:30"));
    }
}

}  // namespace
}  // namespace qo
