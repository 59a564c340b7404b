// The terminal's font choice: native and selectable families per platform, the fallback order, the
// provider's answers and failures, and the installed families on this machine.

#include "widgets/terminal/terminal_fonts.h"

#include <QFontDatabase>
#include <QFontInfo>

#include <gtest/gtest.h>

#include <stdexcept>

namespace qo {
namespace {

using P = TargetPlatform;

// A provider that answers from a table and counts its calls.
class TableProvider : public TerminalFontProvider {
public:
    ProvidedFont fontFor(const QString &family, double) override {
        ++calls;
        if (family == QLatin1String("Fira Code")) return {QStringLiteral("Fira Code Retina"), {QStringLiteral("Noto Mono")}};
        if (family == QLatin1String("Inconsolata")) return {QString(), {QStringLiteral("Consolas")}};
        throw std::runtime_error("unavailable");
    }
    int calls = 0;
};

TEST(TerminalFontsTest, AFamilyResolvesOnlyWhereThePlatformCanShowIt) {
    struct Case {
        const char *family;
        P platform;
        const char *expected;
    };
    const Case cases[] = {
        {"Monaco", P::windows, "Consolas"},
        {"Monaco", P::macOS, "Monaco"},
        {"Fira Code", P::gnuLinux, "Fira Code"},
        {"consolas", P::windows, "Consolas"},
        {"dejavu sans mono", P::gnuLinux, "monospace"},
        {"Menlo", P::gnuLinux, "monospace"},
        {"Liberation Mono", P::gnuLinux, "Liberation Mono"},
        {"Anonymous Pro", P::android, "Anonymous Pro"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(resolveTerminalFontOn(QString::fromUtf8(c.family), c.platform), QString::fromUtf8(c.expected))
            << c.family;
    }
    EXPECT_EQ(selectableMonoFamilies(P::windows).size(), 13);
    EXPECT_EQ(selectableMonoFamilies(P::macOS).size(), 10);
    EXPECT_EQ(selectableMonoFamilies(P::gnuLinux).size(), 12);
    EXPECT_EQ(defaultTerminalFontFor(P::gnuLinux), QStringLiteral("monospace"));
    EXPECT_EQ(defaultTerminalFontFor(P::windows), QStringLiteral("Consolas"));
    EXPECT_TRUE(isNativeMonoOn(QStringLiteral("Menlo"), P::iOS));
    EXPECT_FALSE(isNativeMonoOn(QStringLiteral("menlo"), P::iOS));
}

TEST(TerminalFontsTest, FallbacksListTheNativesThenTheCommonOnesEachOnce) {
    EXPECT_EQ(monoFallbackFor(P::macOS),
              (QStringList{"Menlo", "Monaco", "Courier New", "Consolas", "DejaVu Sans Mono", "Liberation Mono",
                           "monospace"}));
    EXPECT_EQ(monoFallbackFor(P::windows),
              (QStringList{"Consolas", "Cascadia Mono", "Cascadia Code", "Courier New", "Menlo", "DejaVu Sans Mono",
                           "Liberation Mono", "monospace"}));
    EXPECT_EQ(monoFallbackFor(P::gnuLinux), (QStringList{"monospace", "DejaVu Sans Mono", "Liberation Mono", "Menlo",
                                                      "Consolas", "Courier New"}));
}

TEST(TerminalFontsTest, TheStyleAsksTheProviderOnlyForFamiliesThePlatformLacks) {
    struct Case {
        const char *name;
        const char *family;
        P platform;
        const char *expectedFamily;
        QStringList expectedFallback;
        int providerCalls;
    };
    const QStringList windows = monoFallbackFor(P::windows);
    const QStringList onLinux = monoFallbackFor(P::gnuLinux);
    const Case cases[] = {
        {"a native family", "Consolas", P::windows, "Consolas", windows, 0},
        {"the provider renames and adds a fallback", "Fira Code", P::gnuLinux, "Fira Code Retina",
         QStringList{"Noto Mono"} + onLinux, 1},
        {"the provider gives no name and a known fallback", "Inconsolata", P::windows, "Inconsolata", windows, 1},
        {"the provider fails", "Space Mono", P::gnuLinux, "monospace", onLinux, 1},
        {"an unknown family becomes the default", "Comic Mono", P::windows, "Consolas", windows, 0},
    };
    for (const Case &c : cases) {
        TableProvider provider;
        const TerminalTextStyle s = terminalStyleFor(QString::fromUtf8(c.family), 14, c.platform, provider);
        EXPECT_EQ(s.fontFamily, QString::fromUtf8(c.expectedFamily)) << c.name;
        EXPECT_EQ(s.fontFamilyFallback, c.expectedFallback) << c.name;
        EXPECT_DOUBLE_EQ(s.fontSize, 14) << c.name;
        EXPECT_DOUBLE_EQ(s.height, 1.2) << c.name;
        EXPECT_EQ(provider.calls, c.providerCalls) << c.name;
    }
    TableProvider provider;
    EXPECT_EQ(previewTextStyleFor(QStringLiteral("Fira Code"), 16, P::gnuLinux, provider).families(),
              (QStringList{"Fira Code Retina", "Noto Mono"}));
    EXPECT_EQ(previewTextStyleFor(QStringLiteral("Roboto Mono"), 16, P::gnuLinux, provider).families().constFirst(),
              QStringLiteral("monospace"));
}

TEST(TerminalFontsTest, OnThisMachineTheDebianFamiliesAreInstalledAndTheOthersFallBack) {
    // Families of the Debian font packages, exact names, case-sensitive.
    for (const char *family : {"JetBrains Mono", "Fira Code", "Inconsolata", "Anonymous Pro", "DejaVu Sans Mono",
                               "Liberation Mono"}) {
        const TerminalTextStyle s = terminalStyleFor(QString::fromUtf8(family), 14);
        EXPECT_EQ(s.fontFamily, QString::fromUtf8(family));
        EXPECT_EQ(QFontInfo(s.toFont()).family(), QString::fromUtf8(family)) << "installed and used";
    }
    const TerminalTextStyle missing = terminalStyleFor(QStringLiteral("IBM Plex Mono"), 14);
    EXPECT_EQ(missing.fontFamily, QStringLiteral("monospace"));
    EXPECT_TRUE(QFontInfo(missing.toFont()).fixedPitch()) << "the fallback stays monospaced";
}

TEST(TerminalFontsTest, LabelsAndTheScrollBackSlider) {
    EXPECT_EQ(terminalFontLabel(QStringLiteral("monospace")), QStringLiteral("Monospace"));
    EXPECT_EQ(terminalFontLabel(QStringLiteral("JetBrains Mono")), QStringLiteral("JetBrains Mono"));
    EXPECT_DOUBLE_EQ(scrollbackSliderValue(-1), 20000);
    EXPECT_DOUBLE_EQ(scrollbackSliderValue(100), 500);
    EXPECT_DOUBLE_EQ(scrollbackSliderValue(150000), 20000);
    EXPECT_DOUBLE_EQ(scrollbackSliderValue(3000), 3000);
}

}  // namespace
}  // namespace qo
