// The password generator: alphabets with and without lookalikes, entropy and strength on the
// figures the screen shows, one character of every chosen set, the argument errors, and draws that
// are uniform (rejection sampling over the secure source, checked with a chi-square test).
#include "utils/tools/password_gen.h"

#include "utils/tools/tool_errors.h"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <numeric>

namespace qo {
namespace {

PasswordFlags flags(bool lower, bool upper, bool digits, bool symbols, bool exclude) {
    return PasswordFlags{lower, upper, digits, symbols, exclude};
}

TEST(PasswordGen, AlphabetSizesEntropyAndStrength) {
    struct Case {
        PasswordFlags flags;
        int length;
        int alphabet;
        int bits;  // rounded down, as shown
        PasswordStrength strength;
    };
    const Case cases[] = {
        {PasswordFlags{}, 20, 57, 116, PasswordStrength::strong},
        {flags(true, true, true, true, true), 20, 84, 127, PasswordStrength::strong},
        {flags(true, true, true, true, false), 20, 90, 129, PasswordStrength::excellent},
        {flags(false, false, true, false, true), 8, 8, 24, PasswordStrength::weak},
        {flags(true, false, false, false, false), 8, 26, 37, PasswordStrength::fair},
    };
    for (const Case &c : cases) {
        const QString alphabet = PasswordGen::alphabet(c.flags);
        EXPECT_EQ(alphabet.size(), c.alphabet);
        const double bits = passwordEntropyBits(c.length, static_cast<int>(alphabet.size()));
        EXPECT_EQ(static_cast<int>(std::floor(bits)), c.bits) << c.alphabet;
        EXPECT_EQ(passwordStrength(bits), c.strength) << c.alphabet;
    }
    EXPECT_EQ(PasswordGen::alphabet(flags(false, false, true, false, true)), QStringLiteral("23456789"));
    EXPECT_EQ(passwordEntropyBits(0, 57), 0);
    EXPECT_EQ(passwordEntropyBits(20, 1), 0);
    EXPECT_EQ(PasswordGen::kSymbols.size(), 28);
}

TEST(PasswordGen, EverySetIsPresentAndNoLookalikeWhileTheyAreLeftOut) {
    PasswordGen gen;
    const PasswordFlags all = flags(true, true, true, true, true);
    const QStringList sets = PasswordGen::sets(all);
    ASSERT_EQ(sets.size(), 4);
    for (int round = 0; round < 300; ++round) {
        const int length = 4 + round % 8;
        const QString pw = gen.generate(length, all);
        ASSERT_EQ(pw.size(), length);
        for (const QString &set : sets) {
            EXPECT_TRUE(std::any_of(pw.begin(), pw.end(), [&](QChar c) { return set.contains(c); }))
                << pw.toStdString() << " lacks " << set.toStdString();
        }
        for (QChar c : PasswordGen::kLookalikes) EXPECT_FALSE(pw.contains(c)) << pw.toStdString();
    }
}

TEST(PasswordGen, RefusesLengthsThatCannotHoldTheSetsAndNoSetAtAll) {
    PasswordGen gen;
    struct Case {
        int length;
        PasswordFlags flags;
        QString name;
        QString message;
    };
    const Case cases[] = {
        {2, flags(true, true, true, false, true), "length", "No caben 3 juegos en 2 caracteres"},
        {0, PasswordFlags{}, "length", "Debe ser mayor que cero"},
        {8, flags(false, false, false, false, true), "flags", "Hay que activar al menos un juego de caracteres"},
    };
    for (const Case &c : cases) {
        try {
            gen.generate(c.length, c.flags);
            ADD_FAILURE() << c.message.toStdString();
        } catch (const ToolArgumentError &e) {
            EXPECT_EQ(e.name(), c.name);
            EXPECT_EQ(e.message(), c.message);
        }
    }
}

TEST(SecureRandom, DrawsAgainRatherThanFoldTheTopWords) {
    // 2^32 is 1 more than a multiple of 3: the top word would make 0 likelier, so it is thrown away.
    std::deque<quint32> words{0xFFFFFFFFu, 5u};
    SecureRandom random([&words](unsigned char *out, std::size_t n) {
        ASSERT_EQ(n, 4u);
        const quint32 w = words.front();
        words.pop_front();
        out[0] = w >> 24, out[1] = w >> 16, out[2] = w >> 8, out[3] = w;
    });
    EXPECT_EQ(random.below(3), 2u);
    EXPECT_TRUE(words.empty());
}

// Chi-square of the counts against a uniform spread; 99.9 % quantiles for the degrees of freedom.
double chiSquare(const std::vector<int> &counts, double expected) {
    double sum = 0;
    for (int c : counts) sum += (c - expected) * (c - expected) / expected;
    return sum;
}

TEST(PasswordGen, CharactersAndPositionsAreUniform) {
    PasswordGen gen;
    const PasswordFlags digits = flags(false, false, true, false, false);  // ten characters
    std::vector<int> counts(10, 0);
    std::vector<int> firstPlace(10, 0);
    const int passwords = 2000;
    for (int i = 0; i < passwords; ++i) {
        const QString pw = gen.generate(64, digits);
        for (QChar c : pw) ++counts[c.unicode() - '0'];
        ++firstPlace[pw.at(0).unicode() - '0'];
    }
    EXPECT_LT(chiSquare(counts, passwords * 64 / 10.0), 27.88);  // 9 degrees of freedom
    EXPECT_LT(chiSquare(firstPlace, passwords / 10.0), 27.88);

    // The guaranteed characters land anywhere: with one set of each, a digit sits in every place.
    const PasswordFlags two = flags(false, true, true, false, false);
    std::vector<int> digitAt(8, 0);
    for (int i = 0; i < 4000; ++i) {
        const QString pw = gen.generate(8, two);
        for (int p = 0; p < 8; ++p) {
            if (pw.at(p).isDigit()) ++digitAt[p];
        }
    }
    EXPECT_LT(chiSquare(digitAt, std::accumulate(digitAt.begin(), digitAt.end(), 0) / 8.0), 24.32);  // 7 df
}

}  // namespace
}  // namespace qo
