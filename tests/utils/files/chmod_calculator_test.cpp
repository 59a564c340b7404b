#include "utils/files/chmod_calculator.h"

#include "support/qt_print.h"

#include <gtest/gtest.h>

#include <unordered_set>

using namespace qo;

namespace {

QString errorOf(const std::function<void()> &fn) {
    try {
        fn();
    } catch (const ChmodFormatError &e) {
        return e.message();
    }
    return QStringLiteral("<no error>");
}

const ChmodPermissions k644 = ChmodPermissions({.ownerRead = true, .ownerWrite = true, .groupRead = true, .otherRead = true});

}  // namespace

TEST(ChmodPermissionsTest, FromOctalAcceptsThreeDigitsOrALeadingZero) {
    for (const char *text : {"644", " 644 ", "0644"}) {
        EXPECT_EQ(ChmodPermissions::fromOctal(QString::fromUtf8(text)), k644) << text;
    }
    EXPECT_EQ(ChmodPermissions::fromOctal(QStringLiteral("750")).toSymbolic(), QStringLiteral("rwxr-x---"));
}

TEST(ChmodPermissionsTest, FromOctalErrorsNameTheInputAsPassed) {
    const std::pair<const char *, const char *> cases[] = {
        {"00644", "Octal chmod must be 3 digits (or \"0\" + 3 digits), got \"00644\""},
        {"64", "Octal chmod must be 3 digits (or \"0\" + 3 digits), got \"64\""},
        {"1755", "Octal chmod must be 3 digits (or \"0\" + 3 digits), got \"1755\""},
        {"648", "Invalid octal digit \"8\" in \"648\" (each digit must be 0-7)"},
        {" 6x4", "Invalid octal digit \"x\" in \" 6x4\" (each digit must be 0-7)"},
    };
    for (const auto &[text, message] : cases) {
        EXPECT_EQ(errorOf([&] { ChmodPermissions::fromOctal(QString::fromUtf8(text)); }), QString::fromUtf8(message));
    }
}

TEST(ChmodPermissionsTest, SymbolicFormsAndTheirErrors) {
    EXPECT_EQ(ChmodPermissions::fromSymbolic(QStringLiteral("rwxr-x---")),
              ChmodPermissions::fromSymbolic(QStringLiteral("-rwxr-x---")));
    EXPECT_EQ(ChmodPermissions::fromSymbolic(QStringLiteral("drwxr-xr-x")).toOctal(), QStringLiteral("755"));
    EXPECT_EQ(errorOf([] { ChmodPermissions::fromSymbolic(QStringLiteral("rwsr-xr-x")); }),
              QStringLiteral("Invalid symbolic chmod char \"s\" at position 2 in \"rwsr-xr-x\" (expected \"x\" or \"-\")"));
    EXPECT_EQ(errorOf([] { ChmodPermissions::fromSymbolic(QStringLiteral("RW-r--r--")); }),
              QStringLiteral("Invalid symbolic chmod char \"R\" at position 0 in \"RW-r--r--\" (expected \"r\" or \"-\")"));
    EXPECT_EQ(errorOf([] { ChmodPermissions::fromSymbolic(QStringLiteral("rw-r--r")); }),
              QStringLiteral("Symbolic chmod must be 9 chars (rwxrwxrwx) or 10 with file-type prefix, got \"rw-r--r\""));
}

TEST(ChmodPermissionsTest, EveryValueSurvivesBothForms) {
    std::unordered_set<ChmodPermissions> seen;
    for (quint32 bits = 0; bits < 512; ++bits) {
        const ChmodPermissions p = ChmodPermissions::fromMode(bits);
        ASSERT_EQ(p.toBits(), bits);
        EXPECT_EQ(ChmodPermissions::fromSymbolic(p.toSymbolic()), p);
        EXPECT_EQ(ChmodPermissions::fromOctal(p.toOctal()), p);
        seen.insert(p);
    }
    EXPECT_EQ(seen.size(), 512u);
    EXPECT_EQ(ChmodPermissions().toOctal(), QStringLiteral("000"));
    EXPECT_EQ(ChmodPermissions::fromMode(0777).toOctal(), QStringLiteral("777"));
}

TEST(ChmodPermissionsTest, CopyWithChangesOnlyWhatIsGiven) {
    EXPECT_EQ(k644.copyWith({}), k644);
    EXPECT_EQ(k644.copyWith({}).hash(), k644.hash());
    EXPECT_EQ(k644.copyWith({.ownerExecute = true, .otherRead = false}).toOctal(), QStringLiteral("740"));
}

TEST(ChmodPermissionsTest, WritingBackKeepsTypeAndSpecialBits) {
    // A setuid program, a setgid folder, a sticky folder: changing the nine bits keeps the rest.
    const std::tuple<quint32, const char *, quint32> cases[] = {
        {0104755, "750", 0104750},
        {0042775, "755", 0042755},
        {0041777, "770", 0041770},
        {0100644, "600", 0100600},
    };
    for (const auto &[mode, octal, expected] : cases) {
        EXPECT_EQ(ChmodPermissions::fromOctal(QString::fromUtf8(octal)).withPermissions(mode), expected) << octal;
    }
    EXPECT_EQ(k644.withPermissions(std::nullopt), 0644u);
    EXPECT_EQ(ChmodPermissions::fromMode(0104755).toOctal(), QStringLiteral("755"));
}
