#include "widgets/terminal/terminal_fonts.h"

#include <QFontDatabase>

#include <algorithm>
#include <stdexcept>

namespace qo {

namespace {

void appendOnce(QStringList &list, const QStringList &more) {
    for (const QString &f : more) {
        if (!list.contains(f)) list << f;
    }
}

// Installed families answer; others fail, as a download without a network would.
class FontconfigProvider final : public TerminalFontProvider {
public:
    ProvidedFont fontFor(const QString &family, double) override {
        if (!QFontDatabase::families().contains(family)) {
            throw std::runtime_error("font family not installed: " + family.toStdString());
        }
        return {family, {}};
    }
};

}  // namespace

TargetPlatform hostPlatform() {
#if defined(Q_OS_WIN)
    return TargetPlatform::windows;
#elif defined(Q_OS_MACOS)
    return TargetPlatform::macOS;
#else
    return TargetPlatform::gnuLinux;
#endif
}

QStringList nativeMonoFamilies(TargetPlatform platform) {
    switch (platform) {
    case TargetPlatform::windows:
        return {QStringLiteral("Consolas"), QStringLiteral("Cascadia Mono"), QStringLiteral("Cascadia Code"),
                QStringLiteral("Courier New")};
    case TargetPlatform::macOS:
    case TargetPlatform::iOS:
        return {QStringLiteral("Menlo"), QStringLiteral("Monaco"), QStringLiteral("Courier New")};
    case TargetPlatform::gnuLinux:
    case TargetPlatform::fuchsia:
        return {QStringLiteral("monospace"), QStringLiteral("DejaVu Sans Mono"), QStringLiteral("Liberation Mono")};
    case TargetPlatform::android:
        return {QStringLiteral("Menlo"), QStringLiteral("Monaco"), QStringLiteral("Courier New"),
                QStringLiteral("monospace")};
    }
    return {};
}

const QStringList &downloadableMonoFamilies() {
    static const QStringList families = {
        QStringLiteral("JetBrains Mono"), QStringLiteral("Fira Code"),   QStringLiteral("Source Code Pro"),
        QStringLiteral("IBM Plex Mono"),  QStringLiteral("Roboto Mono"), QStringLiteral("Space Mono"),
        QStringLiteral("Ubuntu Mono"),    QStringLiteral("Inconsolata"), QStringLiteral("Anonymous Pro"),
    };
    return families;
}

QStringList selectableMonoFamilies(TargetPlatform platform) {
    QStringList list;
    switch (platform) {
    case TargetPlatform::windows:
    case TargetPlatform::gnuLinux:
    case TargetPlatform::fuchsia:
        list = nativeMonoFamilies(platform);
        break;
    case TargetPlatform::macOS:
    case TargetPlatform::iOS:
    case TargetPlatform::android:
        list = {QStringLiteral("Menlo")};
        break;
    }
    return list + downloadableMonoFamilies();
}

const QStringList &commonMonoFallback() {
    static const QStringList families = {QStringLiteral("Menlo"),           QStringLiteral("Consolas"),
                                         QStringLiteral("DejaVu Sans Mono"), QStringLiteral("Liberation Mono"),
                                         QStringLiteral("Courier New"),      QStringLiteral("monospace")};
    return families;
}

QString defaultTerminalFontFor(TargetPlatform platform) { return nativeMonoFamilies(platform).constFirst(); }

bool isNativeMonoOn(const QString &family, TargetPlatform platform) {
    return nativeMonoFamilies(platform).contains(family, Qt::CaseSensitive);
}

QStringList monoFallbackFor(TargetPlatform platform) {
    QStringList list;
    appendOnce(list, nativeMonoFamilies(platform));
    appendOnce(list, commonMonoFallback());
    return list;
}

QString resolveTerminalFontOn(const QString &family, TargetPlatform platform) {
    if (selectableMonoFamilies(platform).contains(family, Qt::CaseSensitive) || isNativeMonoOn(family, platform)) {
        return family;
    }
    return defaultTerminalFontFor(platform);
}

QFont TerminalTextStyle::toFont() const {
    QFont font;
    QStringList families{fontFamily};
    appendOnce(families, fontFamilyFallback);
    font.setFamilies(families);
    font.setPixelSize(std::max(1, qRound(fontSize)));
    // An unknown family would otherwise fall back to a proportional face; programming ligatures
    // would join cells.
    font.setStyleHint(QFont::Monospace, QFont::StyleStrategy(QFont::PreferNoShaping));
    font.setFixedPitch(true);
    font.setKerning(false);
    return font;
}

TerminalFontProvider &platformFontProvider() {
    static FontconfigProvider provider;
    return provider;
}

TerminalTextStyle terminalStyleFor(const QString &requested, double size, TargetPlatform platform,
                                   TerminalFontProvider &provider) {
    const QString family = resolveTerminalFontOn(requested, platform);
    const QStringList fallback = monoFallbackFor(platform);
    if (isNativeMonoOn(family, platform)) return {size, 1.2, family, fallback};
    try {
        const ProvidedFont provided = provider.fontFor(family, size);
        QStringList list = provided.fallback;
        appendOnce(list, fallback);
        QStringList unique;
        appendOnce(unique, list);
        return {size, 1.2, provided.family.isEmpty() ? family : provided.family, unique};
    } catch (const std::exception &) {
        return {size, 1.2, defaultTerminalFontFor(platform), fallback};
    }
}

TerminalTextStyle terminalStyleFor(const QString &family, double size) {
    return terminalStyleFor(family, size, hostPlatform(), platformFontProvider());
}

QFont previewTextStyleFor(const QString &requested, double fontSize, TargetPlatform platform,
                          TerminalFontProvider &provider) {
    const QString family = resolveTerminalFontOn(requested, platform);
    const QStringList fallback = monoFallbackFor(platform);
    const auto styled = [fontSize](const QString &f, const QStringList &more) {
        TerminalTextStyle s{fontSize, 1.2, f, more};
        return s.toFont();
    };
    if (isNativeMonoOn(family, platform)) return styled(family, fallback);
    try {
        const ProvidedFont provided = provider.fontFor(family, fontSize);
        return styled(provided.family.isEmpty() ? family : provided.family, provided.fallback);
    } catch (const std::exception &) {
        return styled(defaultTerminalFontFor(platform), fallback);
    }
}

QFont previewTextStyleFor(const QString &family, double fontSize) {
    return previewTextStyleFor(family, fontSize, hostPlatform(), platformFontProvider());
}

QString terminalFontLabel(const QString &family) {
    return family == QLatin1String("monospace") ? QStringLiteral("Monospace") : family;
}

double scrollbackSliderValue(int scrollbackLines) {
    if (scrollbackLines == -1) return 20000;
    return std::clamp(scrollbackLines, 500, 20000);
}

}  // namespace qo
