#include "core/date_time.h"

#include <gtest/gtest.h>

namespace qo {
namespace {

TEST(DateTimeTest, IsoFormOfUtcValues) {
    struct Case {
        qint64 us;
        const char *iso;
    };
    const Case cases[] = {
        {0, "1970-01-01T00:00:00.000Z"},
        {1'700'000'000'123'000, "2023-11-14T22:13:20.123Z"},
        {1'700'000'000'123'456, "2023-11-14T22:13:20.123456Z"},
        {-500, "1969-12-31T23:59:59.999500Z"},
        {951'782'400'000'000, "2000-02-29T00:00:00.000Z"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(DateTime::fromMicrosecondsSinceEpoch(c.us, true).toIsoString(), QString::fromLatin1(c.iso)) << c.us;
        const auto parsed = DateTime::parseIso(QString::fromLatin1(c.iso));
        ASSERT_TRUE(parsed.has_value()) << c.iso;
        EXPECT_EQ(parsed->microsecondsSinceEpoch(), c.us) << c.iso;
        EXPECT_TRUE(parsed->isUtc());
    }
}

TEST(DateTimeTest, MillisecondsRoundTowardMinusInfinity) {
    EXPECT_EQ(DateTime::fromMicrosecondsSinceEpoch(-500, true).millisecondsSinceEpoch(), -1);
    EXPECT_EQ(DateTime::fromMicrosecondsSinceEpoch(1500, true).millisecondsSinceEpoch(), 1);
}

TEST(DateTimeTest, ParsesOtherIsoForms) {
    struct Case {
        const char *text;
        qint64 us;
    };
    const Case cases[] = {
        {"2024-05-01T10:00:00+02:00", 1'714'550'400'000'000},
        {"2024-05-01T08:00:00Z", 1'714'550'400'000'000},
        {"2024-05-01 08:00:00z", 1'714'550'400'000'000},
        {"20240501T080000Z", 1'714'550'400'000'000},
        {"2024-05-01T08:00:00.1234567Z", 1'714'550'400'123'456},
        {"2024-05-01T09:30:00+0130", 1'714'550'400'000'000},
    };
    for (const Case &c : cases) {
        const auto parsed = DateTime::parseIso(QString::fromLatin1(c.text));
        ASSERT_TRUE(parsed.has_value()) << c.text;
        EXPECT_EQ(parsed->microsecondsSinceEpoch(), c.us) << c.text;
    }
    for (const char *bad : {"", "yesterday", "2024-13-01", "2024-05-01T", "2024-05-01T25:00"}) {
        EXPECT_FALSE(DateTime::parseIso(QString::fromLatin1(bad)).has_value()) << bad;
    }
}

TEST(DateTimeTest, LocalValuesRoundTripWithoutOffset) {
    const DateTime local = DateTime::fromMicrosecondsSinceEpoch(1'700'000'000'123'456, false);
    const QString iso = local.toIsoString();
    EXPECT_FALSE(iso.endsWith(QLatin1Char('Z')));
    const auto back = DateTime::parseIso(iso);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, local);
}

}  // namespace
}  // namespace qo
