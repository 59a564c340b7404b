#include "widgets/theme_preview.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace qo {

namespace {

constexpr double kPadding = 14;
constexpr double kRadius = 12;
// The gap between the prompt, the listing and the last prompt.
constexpr double kGroupGap = 6;

}  // namespace

ThemePreview::ThemePreview(const ShellTheme &theme, double fontSize, QWidget *parent)
    : QWidget(parent), m_theme(theme), m_fontSize(fontSize) {
    setObjectName(QStringLiteral("theme-preview"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void ThemePreview::setTheme(const ShellTheme &theme, double fontSize) {
    const bool resized = fontSize != m_fontSize;
    m_theme = theme;
    m_fontSize = fontSize;
    if (resized) updateGeometry();
    update();
}

QList<QList<ThemePreview::Run>> ThemePreview::lines() const {
    const ShellTheme &t = m_theme;
    const Argb fg = t.foreground;
    const QList<Run> prompt = {{QStringLiteral("user"), t.green}, {QStringLiteral("@"), fg},
                               {QStringLiteral("server"), t.blue}, {QStringLiteral(":"), fg},
                               {QStringLiteral("~"), t.cyan},      {QStringLiteral("$ "), fg}};
    return {
        prompt + QList<Run>{{QStringLiteral("ls -la"), fg}},
        {{QStringLiteral("drwxr-xr-x  "), t.blue}, {QStringLiteral("5 user user 4096 "), fg},
         {QStringLiteral("documents/"), t.blue}},
        {{QStringLiteral("-rw-r--r--  "), fg}, {QStringLiteral("1 user user  512 "), fg},
         {QStringLiteral("config.yaml"), t.yellow}},
        {{QStringLiteral("-rwxr-xr-x  "), t.green}, {QStringLiteral("1 user user 8192 "), fg},
         {QStringLiteral("deploy.sh"), t.green}},
        prompt + QList<Run>{{QStringLiteral("\u2588"), t.cursor}},
    };
}

QFont ThemePreview::previewFont() const {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setStyleHint(QFont::Monospace);
    font.setPointSizeF(std::max(4.0, m_fontSize - 2));
    return font;
}

QSize ThemePreview::sizeHint() const {
    const QFontMetricsF fm(previewFont());
    const double height = 2 * kPadding + 5 * fm.height() + 2 * kGroupGap;
    return {int(fm.horizontalAdvance(QStringLiteral("drwxr-xr-x  5 user user 4096 documents/")) + 2 * kPadding),
            int(std::ceil(height))};
}

QSize ThemePreview::minimumSizeHint() const { return {120, sizeHint().height()}; }

void ThemePreview::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath box;
    box.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kRadius, kRadius);
    p.fillPath(box, QColor::fromRgba(m_theme.background));
    p.setPen(QPen(QColor::fromRgba(m_theme.brightBlack), 1));
    p.drawPath(box);
    p.setClipPath(box);

    const QFont font = previewFont();
    p.setFont(font);
    const QFontMetricsF fm(font);
    double y = kPadding + fm.ascent();
    const QList<QList<Run>> all = lines();
    for (int i = 0; i < all.size(); ++i) {
        if (i == 1 || i == 4) y += kGroupGap;
        double x = kPadding;
        for (const Run &run : all[i]) {
            p.setPen(QColor::fromRgba(run.colour));
            p.drawText(QPointF(x, y), run.text);
            x += fm.horizontalAdvance(run.text);
        }
        y += fm.height();
    }
}

}  // namespace qo
