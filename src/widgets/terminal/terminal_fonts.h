#pragma once

// Which font a terminal uses: the families a platform ships or a provider can supply, the default,
// the fallback families that fill in missing glyphs, and the style a view is given.
//
// On Linux the provider is fontconfig through QFontDatabase: the downloadable families are the ones
// the Debian font packages install, and a family that is not installed fails, so the platform default
// with the fallback list takes its place.

#include <QFont>
#include <QString>
#include <QStringList>

#include <optional>

namespace qo {

enum class TargetPlatform { android, fuchsia, iOS, gnuLinux, macOS, windows };

// The platform this program runs on.
TargetPlatform hostPlatform();

// The platform's monospace families that come with the system, the default first.
QStringList nativeMonoFamilies(TargetPlatform platform);
// The families fetched or installed on demand, in their order.
const QStringList &downloadableMonoFamilies();
// The families a setting may name on the platform.
QStringList selectableMonoFamilies(TargetPlatform platform);
const QStringList &commonMonoFallback();

QString defaultTerminalFontFor(TargetPlatform platform);
// Exact, case-sensitive.
bool isNativeMonoOn(const QString &family, TargetPlatform platform);
// The natives, then the common fallbacks, each once.
QStringList monoFallbackFor(TargetPlatform platform);
// The family when the platform can show it (selectable or native), else the platform default.
QString resolveTerminalFontOn(const QString &family, TargetPlatform platform);

// The text style of a terminal view.
struct TerminalTextStyle {
    double fontSize = 14;
    double height = 1.2;
    QString fontFamily;
    QStringList fontFamilyFallback;

    // The font to paint with: the family, then the fallbacks, as a fixed-pitch pixel-sized font.
    QFont toFont() const;

    friend bool operator==(const TerminalTextStyle &, const TerminalTextStyle &) = default;
};

// What a font provider gives for a family.
struct ProvidedFont {
    // Empty when the provider does not name it.
    QString family;
    QStringList fallback;
};

// Supplies the families that do not come with the platform. Throws for a family it cannot supply.
class TerminalFontProvider {
public:
    virtual ~TerminalFontProvider() = default;
    virtual ProvidedFont fontFor(const QString &family, double size) = 0;
};

// The provider of this platform: fontconfig's installed families.
TerminalFontProvider &platformFontProvider();

TerminalTextStyle terminalStyleFor(const QString &family, double size, TargetPlatform platform,
                                   TerminalFontProvider &provider);
// For the host platform and its provider.
TerminalTextStyle terminalStyleFor(const QString &family, double size);

// The font a settings list previews a family in.
QFont previewTextStyleFor(const QString &family, double fontSize, TargetPlatform platform,
                          TerminalFontProvider &provider);
QFont previewTextStyleFor(const QString &family, double fontSize = 14);

QString terminalFontLabel(const QString &family);
// Where the scroll-back slider (500 to 20000) stands; unlimited (-1) at its top.
double scrollbackSliderValue(int scrollbackLines);

}  // namespace qo
