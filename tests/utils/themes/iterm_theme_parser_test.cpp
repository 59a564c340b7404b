// The iTerm colour-scheme reader: a real scheme file, the defaults of missing colours, the required
// colours and their messages, and how component numbers become channel bytes.
#include "utils/themes/iterm_theme_parser.h"

#include "support/qt_print.h"

#include <QFile>

#include <gtest/gtest.h>

namespace qo {
namespace {

QString fixture(const QString &name) {
    QFile file(QStringLiteral(QO_THEME_FIXTURES "/") + name);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.readAll());
}

// One colour entry as iTerm writes it; a component given as none is left out.
QString entry(const QString &name, std::optional<QString> r, std::optional<QString> g, std::optional<QString> b,
              const QString &extra = {}) {
    QString body = extra;
    if (b) body += QStringLiteral("<key>Blue Component</key>\n\t\t<real>%1</real>\n").arg(*b);
    if (g) body += QStringLiteral("<key>Green Component</key>\n\t\t<real>%1</real>\n").arg(*g);
    if (r) body += QStringLiteral("<key>Red Component</key>\n\t\t<real>%1</real>\n").arg(*r);
    return QStringLiteral("\t<key>%1</key>\n\t<dict>\n%2\t</dict>\n").arg(name, body);
}

QString plist(const QString &entries) {
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n") + entries +
           QStringLiteral("</dict>\n</plist>\n");
}

QString grey(const QString &name, const QString &level) { return entry(name, level, level, level); }

// The four required colours: foreground white, background black, black 0.2 grey, white 0.8 grey.
QString requiredOnly() {
    return grey(QStringLiteral("Foreground Color"), QStringLiteral("1")) +
           grey(QStringLiteral("Background Color"), QStringLiteral("0")) +
           grey(QStringLiteral("Ansi 0 Color"), QStringLiteral("0.2")) +
           grey(QStringLiteral("Ansi 7 Color"), QStringLiteral("0.8"));
}

QString parseFailure(const QString &text) {
    try {
        ItermThemeParser::parse(text, QStringLiteral("x"));
    } catch (const ItermThemeParseException &e) {
        return e.text();
    }
    return QStringLiteral("<parsed>");
}

TEST(ItermThemeParser, ReadsEveryColourOfARealSchemeFile) {
    const QString text = fixture(QStringLiteral("Harbour.itermcolors"));
    ASSERT_FALSE(text.isEmpty());
    const ShellTheme t = ItermThemeParser::parse(text, QStringLiteral("Harbour"));
    const ShellTheme expected{QStringLiteral("Harbour"),
                              0xFF0F1A22, 0xFFD8DEE9, 0xFFF7C25C, 0xFF34485A,
                              0xFF1B2B34, 0xFFEC5F67, 0xFF99C794, 0xFFFAC863,
                              0xFF6699CC, 0xFFC594C5, 0xFF5FB3B3, 0xFFC0C5CE,
                              0xFF65737E, 0xFFF97B58, 0xFFB4E0A8, 0xFFFFE08A,
                              0xFF8FB8E6, 0xFFE0B0E0, 0xFF8FD8D8, 0xFFF4F6F8};
    EXPECT_EQ(t, expected);
}

TEST(ItermThemeParser, FillsMissingColoursFromTheDefaults) {
    const ShellTheme t = ItermThemeParser::parse(plist(requiredOnly()), QStringLiteral("Bare"));
    EXPECT_EQ(t.name, QStringLiteral("Bare"));
    EXPECT_EQ(t.foreground, 0xFFFFFFFFu);
    EXPECT_EQ(t.background, 0xFF000000u);
    EXPECT_EQ(t.cursor, t.foreground);
    EXPECT_EQ(t.selectionBackground, 0x4DFFFFFFu);  // the foreground at opacity 0.3
    EXPECT_EQ(t.black, 0xFF333333u);
    EXPECT_EQ(t.white, 0xFFCCCCCCu);
    EXPECT_EQ(t.brightBlack, t.black);
    EXPECT_EQ(t.brightWhite, t.white);
    const Argb defaults[] = {0xFFCC0000, 0xFF4E9A06, 0xFFC4A000, 0xFF3465A4, 0xFF75507B, 0xFF06989A,
                             0xFFEF2929, 0xFF8AE234, 0xFFFCE94F, 0xFF729FCF, 0xFFAD7FA8, 0xFF34E2E2};
    const Argb got[] = {t.red,       t.green,       t.yellow,       t.blue,         t.magenta,         t.cyan,
                        t.brightRed, t.brightGreen, t.brightYellow, t.brightBlue, t.brightMagenta, t.brightCyan};
    for (int i = 0; i < 12; ++i) EXPECT_EQ(got[i], defaults[i]) << "colour " << i;
}

TEST(ItermThemeParser, NamesTheFirstMissingRequiredColour) {
    const QString fg = grey(QStringLiteral("Foreground Color"), QStringLiteral("1"));
    const QString bg = grey(QStringLiteral("Background Color"), QStringLiteral("0"));
    const QString a0 = grey(QStringLiteral("Ansi 0 Color"), QStringLiteral("0"));
    const QString a7 = grey(QStringLiteral("Ansi 7 Color"), QStringLiteral("1"));
    const struct {
        QString text;
        const char *message;
    } cases[] = {
        {plist(bg + a0), "ItermThemeParseException: Missing required color: Foreground Color"},
        {plist(fg + a0 + a7), "ItermThemeParseException: Missing required color: Background Color"},
        {plist(fg + bg + a7), "ItermThemeParseException: Missing required color: Ansi 0 Color"},
        {plist(fg + bg + a0), "ItermThemeParseException: Missing required color: Ansi 7 Color"},
        // Not a property list at all.
        {QStringLiteral("Foreground Color = #ffffff"), "ItermThemeParseException: Missing required color: Foreground Color"},
        // A background without its blue component does not count.
        {plist(fg + entry(QStringLiteral("Background Color"), QStringLiteral("0"), QStringLiteral("0"), std::nullopt) +
               a0 + a7),
         "ItermThemeParseException: Missing required color: Background Color"},
        // Names match exactly after trimming: lower case is another name.
        {plist(grey(QStringLiteral("foreground color"), QStringLiteral("1")) + bg + a0 + a7),
         "ItermThemeParseException: Missing required color: Foreground Color"},
    };
    for (const auto &c : cases) EXPECT_EQ(parseFailure(c.text), QString::fromUtf8(c.message));
}

TEST(ItermThemeParser, TurnsComponentNumbersIntoChannelBytes) {
    const struct {
        const char *component;
        quint32 byte;
    } cases[] = {{"0.5", 128}, {"1.2", 255}, {"-0.1", 0}, {"1", 255}, {"0", 0},
                 {"5e-1", 128}, {"1.0E0", 255}, {".25", 64}, {"+0.2", 51}};
    for (const auto &c : cases) {
        const auto colour = ItermThemeParser::parseColor(
            QStringLiteral("<key>Red Component</key><real>%1</real>"
                           "<key>Green Component</key><real>0</real><key>Blue Component</key><real>0</real>")
                .arg(QLatin1String(c.component)));
        ASSERT_TRUE(colour) << c.component;
        EXPECT_EQ(*colour, 0xFF000000u | (c.byte << 16)) << c.component;
    }
}

TEST(ItermThemeParser, ReadsComponentsTheWayTheSchemeWritesThem) {
    const QString rgb0 = QStringLiteral("<key>Green Component</key><real>0</real><key>Blue Component</key><real>0</real>");
    // The later value of a repeated component wins.
    EXPECT_EQ(ItermThemeParser::parseColor(QStringLiteral("<key>Red Component</key><real>0.2</real>"
                                                          "<key>Red Component</key><real>1</real>") + rgb0),
              std::optional<Argb>(0xFFFF0000u));
    // A number that does not parse is skipped: the earlier one stays.
    EXPECT_EQ(ItermThemeParser::parseColor(QStringLiteral("<key>Red Component</key><real>1</real>"
                                                          "<key>Red Component</key><real>1e</real>") + rgb0),
              std::optional<Argb>(0xFFFF0000u));
    EXPECT_EQ(ItermThemeParser::parseColor(QStringLiteral("<key>Red Component</key><real>.</real>") + rgb0), std::nullopt);
    // Alpha never makes a colour translucent.
    EXPECT_EQ(ItermThemeParser::parseColor(QStringLiteral("<key>Alpha Component</key><real>0</real>"
                                                          "<key>Red Component</key><real>1</real>") + rgb0),
              std::optional<Argb>(0xFFFF0000u));
    EXPECT_EQ(ItermThemeParser::parseColor(rgb0), std::nullopt);
}

TEST(ItermThemeParser, TrimsNamesAndLetsALaterEntryWin) {
    const QString text = plist(entry(QStringLiteral("  Foreground Color\n"), QStringLiteral("1"), QStringLiteral("0"),
                                     QStringLiteral("0")) +
                               grey(QStringLiteral("Background Color"), QStringLiteral("0")) +
                               grey(QStringLiteral("Background Color"), QStringLiteral("1")) +
                               grey(QStringLiteral("Ansi 0 Color"), QStringLiteral("0")) +
                               grey(QStringLiteral("Ansi 7 Color"), QStringLiteral("1")));
    const ShellTheme t = ItermThemeParser::parse(text, QStringLiteral("n"));
    EXPECT_EQ(t.foreground, 0xFFFF0000u);
    EXPECT_EQ(t.background, 0xFFFFFFFFu);
}

}  // namespace
}  // namespace qo
