// UUIDs and ULIDs: the bits a UUID v4 must carry, the monotonic ULID batch (shared time part,
// rising randomness, the roll-over into the next millisecond, a clock that goes back) and the time
// encoding at both ends of its 48 bits.
#include "utils/tools/id_gen.h"

#include "support/fake_clock.h"
#include "utils/tools/tool_errors.h"

#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

#include <stdexcept>

namespace qo {
namespace {

std::array<quint8, 16> allDigits(quint8 d) {
    std::array<quint8, 16> a;
    a.fill(d);
    return a;
}

TEST(UlidSequence, EncodesTheTimeAtBothEndsOfItsRange) {
    EXPECT_EQ(UlidSequence::encodeTime(0), QStringLiteral("0000000000"));
    EXPECT_EQ(UlidSequence::encodeTime(UlidSequence::kMaxTime), QStringLiteral("7ZZZZZZZZZ"));
    EXPECT_EQ(UlidSequence::encodeTime(1469918176385), QStringLiteral("01ARYZ6S41"));
}

TEST(UlidSequence, HundredUlidsOfABatchShareTheirTimeAndRiseAsText) {
    test::FakeClock clock;
    SecureRandom random;
    const QStringList ids = IdGen::batch(100, IdKind::ulid, clock, random);
    ASSERT_EQ(ids.size(), 100);
    const QString time = UlidSequence::encodeTime(1'700'000'000'000);
    const QRegularExpression shape(QStringLiteral("^[0-9A-HJKMNP-TV-Z]{26}$"));
    for (int i = 0; i < ids.size(); ++i) {
        EXPECT_TRUE(shape.match(ids[i]).hasMatch()) << ids[i].toStdString();
        EXPECT_EQ(ids[i].left(10), time);
        if (i > 0) EXPECT_LT(ids[i - 1], ids[i]) << i;
    }
}

TEST(UlidSequence, SameMillisecondAddsOneToTheLastDigit) {
    SecureRandom random;
    UlidSequence seq(random);
    auto digits = allDigits(0);
    digits[15] = 30;
    seq.setState(1000, digits);
    const QString next = seq.next(1000);
    EXPECT_EQ(next, UlidSequence::encodeTime(1000) + QStringLiteral("000000000000000Z"));
    EXPECT_EQ(seq.next(1000), UlidSequence::encodeTime(1000) + QStringLiteral("0000000000000010")) << "carry";
}

TEST(UlidSequence, SixteenZRollIntoTheNextMillisecondWithFreshRandomness) {
    // A source of 0x01 bytes makes every fresh digit 1.
    SecureRandom random([](unsigned char *out, std::size_t n) { std::fill(out, out + n, 1); });
    UlidSequence seq(random);
    seq.setState(5000, allDigits(31));
    EXPECT_EQ(seq.next(5000), UlidSequence::encodeTime(5001) + QStringLiteral("1111111111111111"));
}

TEST(UlidSequence, AClockGoingBackKeepsTheLastTimeAndIncrements) {
    SecureRandom random;
    UlidSequence seq(random);
    seq.setState(9000, allDigits(3));
    const QString id = seq.next(8000);
    EXPECT_EQ(id, UlidSequence::encodeTime(9000) + QStringLiteral("3333333333333334"));
}

TEST(UlidSequence, ALaterMillisecondDrawsFreshRandomness) {
    SecureRandom random([](unsigned char *out, std::size_t n) { std::fill(out, out + n, 2); });
    UlidSequence seq(random);
    seq.setState(100, allDigits(9));
    EXPECT_EQ(seq.next(101), UlidSequence::encodeTime(101) + QStringLiteral("2222222222222222"));
}

TEST(UlidSequence, RefusesTimesOutsideFortyEightBitsAndRunningPastTheLast) {
    SecureRandom random;
    UlidSequence seq(random);
    for (qint64 bad : {qint64(-1), UlidSequence::kMaxTime + 1}) {
        try {
            seq.next(bad);
            ADD_FAILURE() << bad;
        } catch (const ToolArgumentError &e) {
            EXPECT_EQ(e.name(), QStringLiteral("nowMs"));
            EXPECT_EQ(e.message(), QStringLiteral("Fuera del rango de 48 bits del ULID (0–281474976710655)"));
            EXPECT_EQ(e.invalidValue(), QString::number(bad));
        }
    }
    seq.setState(UlidSequence::kMaxTime, allDigits(31));
    EXPECT_THROW(seq.next(UlidSequence::kMaxTime), std::logic_error);
}

TEST(IdGen, UuidsCarryVersionFourAndTheRfcVariant) {
    const QRegularExpression shape(
        QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));
    const QStringList ids = IdGen::batch(100, IdKind::uuidV4);
    EXPECT_EQ(QSet<QString>(ids.begin(), ids.end()).size(), 100);
    for (const QString &id : ids) EXPECT_TRUE(shape.match(id).hasMatch()) << id.toStdString();
    // The fixed bits are set whatever the source gives: all ones and all zeros.
    for (unsigned char fill : {0x00, 0xff}) {
        SecureRandom constant([fill](unsigned char *out, std::size_t n) { std::fill(out, out + n, fill); });
        EXPECT_TRUE(shape.match(IdGen::uuidV4(constant)).hasMatch()) << int(fill);
    }
}

TEST(IdGen, ACountBelowOneAndARepeatingSourceFail) {
    try {
        IdGen::batch(0, IdKind::uuidV4);
        ADD_FAILURE();
    } catch (const ToolArgumentError &e) {
        EXPECT_EQ(e.name(), QStringLiteral("count"));
        EXPECT_EQ(e.message(), QStringLiteral("Debe ser al menos uno"));
    }
    int draws = 0;
    SecureRandom stuck([&draws](unsigned char *out, std::size_t n) {
        ++draws;
        std::fill(out, out + n, 7);
    });
    test::FakeClock clock;
    EXPECT_THROW(IdGen::batch(3, IdKind::uuidV4, clock, stuck), std::logic_error);
    EXPECT_EQ(draws, 4 * 3 + 17) << "at most 4 × count + 17 draws";
}

TEST(IdGen, UlidTimeIsTheClockInWholeMilliseconds) {
    test::FakeClock clock(DateTime::fromMillisecondsSinceEpoch(1'234'567, true));
    SecureRandom random;
    EXPECT_EQ(IdGen::batch(1, IdKind::ulid, clock, random).first().left(10), UlidSequence::encodeTime(1'234'567));
}

}  // namespace
}  // namespace qo
