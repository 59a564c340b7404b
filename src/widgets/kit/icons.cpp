#include "widgets/kit/icons.h"

#include "core/log.h"
#include "widgets/kit/material_icon_table.h"

#include <QApplication>
#include <QFontDatabase>
#include <QIconEngine>
#include <QPainter>
#include <QPalette>
#include <QPixmap>

#include <algorithm>
#include <string>

namespace qo::kit {

namespace {

constexpr const char *kFontResource = ":/qo/fonts/MaterialIcons-Regular.ttf";

char32_t requireCodePoint(QStringView name) {
    const char32_t code = iconCodePoint(name);
    if (code == 0) throw UnknownIconError("no icon named \"" + name.toString().toStdString() + "\" in the icon font");
    return code;
}

// Paints one glyph centred in the requested rectangle, at the largest size that fits.
class GlyphIconEngine final : public QIconEngine {
public:
    GlyphIconEngine(char32_t codePoint, std::optional<QColor> colour) : m_codePoint(codePoint), m_colour(colour) {}

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State) override {
        if (m_codePoint == 0) return;
        const QPalette palette = QApplication::palette();
        QColor colour = m_colour.value_or(palette.color(QPalette::Active, QPalette::WindowText));
        if (mode == QIcon::Selected && !m_colour) colour = palette.color(QPalette::HighlightedText);
        if (mode == QIcon::Disabled) colour.setAlphaF(colour.alphaF() * 0.38f);
        painter->save();
        painter->setRenderHint(QPainter::TextAntialiasing);
        painter->setFont(iconFont(std::min(rect.width(), rect.height())));
        painter->setPen(colour);
        painter->drawText(rect, Qt::AlignCenter, QString::fromUcs4(&m_codePoint, 1));
        painter->restore();
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override {
        QPixmap out(size);
        out.fill(Qt::transparent);
        QPainter painter(&out);
        paint(&painter, QRect(QPoint(0, 0), size), mode, state);
        return out;
    }

    QIconEngine *clone() const override { return new GlyphIconEngine(m_codePoint, m_colour); }
    QString key() const override { return QStringLiteral("qo-glyph"); }

private:
    char32_t m_codePoint;
    std::optional<QColor> m_colour;
};

}  // namespace

char32_t iconCodePoint(QStringView name) {
    const std::string key = name.toString().toStdString();
    const auto *begin = detail::kMaterialIcons;
    const auto *end = begin + detail::kMaterialIconCount;
    const auto *it = std::lower_bound(begin, end, std::string_view(key),
                                      [](const detail::MaterialIconEntry &e, std::string_view n) { return e.name < n; });
    if (it == end || it->name != key) return 0;
    return it->codePoint;
}

bool hasIcon(QStringView name) { return iconCodePoint(name) != 0; }

QString iconFontFamily() {
    static const QString family = [] {
        const int id = QFontDatabase::addApplicationFont(QString::fromLatin1(kFontResource));
        const QStringList families = QFontDatabase::applicationFontFamilies(id);
        if (families.isEmpty()) {
            debugLog(QStringLiteral("kit"), QStringLiteral("no se pudo cargar la fuente de iconos"));
            return QStringLiteral("Material Icons");
        }
        return families.first();
    }();
    return family;
}

QFont iconFont(int pixelSize) {
    QFont font(iconFontFamily());
    font.setPixelSize(std::max(1, pixelSize));
    font.setStyleStrategy(QFont::NoFontMerging);
    return font;
}

QString iconGlyph(QStringView name) {
    const char32_t code = requireCodePoint(name);
    return code == 0 ? QString() : QString::fromUcs4(&code, 1);
}

QIcon icon(QStringView name, std::optional<QColor> colour) {
    const char32_t code = requireCodePoint(name);
    if (code == 0) return QIcon();
    return QIcon(new GlyphIconEngine(code, colour));
}

}  // namespace qo::kit
