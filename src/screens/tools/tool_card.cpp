#include "screens/tools/tool_card.h"

#include "screens/screen_guard.h"
#include "screens/tools/tool_shelf.h"
#include "widgets/kit/app_palette.h"
#include "widgets/kit/icons.h"

#include <QEnterEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QVariantAnimation>

namespace qo {

namespace {

const QString kComponent = QStringLiteral("tools");

// Up to `maxLines` lines of `text` wrapped at `width`, the last one cut with an ellipsis.
QStringList wrappedLines(const QString &text, const QFont &font, int width, int maxLines) {
    QStringList lines;
    QTextLayout layout(text, font);
    layout.beginLayout();
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(width);
        if (lines.size() == maxLines - 1) {
            lines << QFontMetrics(font).elidedText(text.mid(line.textStart()), Qt::ElideRight, width);
            break;
        }
        lines << text.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return lines;
}

void connectTap(QAbstractButton *button, AppState &app, const ToolEntry &entry) {
    QObject::connect(button, &QAbstractButton::clicked, button, [button, &app, entry] {
        guardedRun(kComponent, "open tool", [&] { handleToolTap(button, app, entry); });
    });
}

}  // namespace

ToolCard::ToolCard(AppState &app, ToolEntry entry, QWidget *parent)
    : QAbstractButton(parent), m_entry(std::move(entry)), m_animation(new QVariantAnimation(this)) {
    setObjectName(QStringLiteral("tool-card"));
    setAccessibleName(m_entry.title);
    setAccessibleDescription(m_entry.subtitle);
    setToolTip(m_entry.title);
    setFixedSize(kWidth, kHeight);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
    m_animation->setDuration(120);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_hoverLevel = v.toDouble();
        update();
    });
    connectTap(this, app, m_entry);
}

void ToolCard::setHovered(bool hovered) {
    if (m_hovered == hovered) return;
    m_hovered = hovered;
    m_animation->stop();
    m_animation->setStartValue(m_hoverLevel);
    m_animation->setEndValue(hovered ? 1.0 : 0.0);
    m_animation->start();
}

void ToolCard::enterEvent(QEnterEvent *event) {
    setHovered(true);
    QAbstractButton::enterEvent(event);
}

void ToolCard::leaveEvent(QEvent *event) {
    setHovered(false);
    QAbstractButton::leaveEvent(event);
}

void ToolCard::paintEvent(QPaintEvent *) {
    const kit::UiColors &c = kit::uiColors();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF card = QRectF(rect()).adjusted(2.5, 2.5, -2.5, -2.5);
    // The soft shadow, growing with the hover.
    if (m_hoverLevel > 0) {
        for (int i = 3; i >= 1; --i) {
            QPainterPath shadow;
            shadow.addRoundedRect(card.translated(0, i * 0.6), 10 + i, 10 + i);
            p.fillPath(shadow, kit::withAlpha(Qt::black, 0.06 * m_hoverLevel));
        }
    }
    QPainterPath shape;
    shape.addRoundedRect(card, 10, 10);
    p.fillPath(shape, c.surfaceHigh);
    QColor border = c.divider;
    if (m_hoverLevel > 0) {
        const QColor &to = c.primary;
        border = QColor::fromRgbF(border.redF() + (to.redF() - border.redF()) * m_hoverLevel,
                                  border.greenF() + (to.greenF() - border.greenF()) * m_hoverLevel,
                                  border.blueF() + (to.blueF() - border.blueF()) * m_hoverLevel);
    }
    if (hasFocus()) border = c.primary;
    p.setPen(QPen(border, hasFocus() ? 2 : 1));
    p.drawPath(shape);

    const QRect inner = rect().adjusted(14, 14, -14, -14);
    kit::icon(m_entry.icon, c.primary).paint(&p, QRect(inner.left(), inner.top(), 24, 24));
    QFont title = font();
    title.setWeight(QFont::DemiBold);
    const QFontMetrics tm(title);
    p.setFont(title);
    p.setPen(c.onSurface);
    const int titleTop = inner.top() + 24 + 8;
    p.drawText(QRect(inner.left(), titleTop, inner.width(), tm.height()), Qt::AlignLeft | Qt::AlignVCenter,
               tm.elidedText(m_entry.title, Qt::ElideRight, inner.width()));
    QFont small = font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    const QFontMetrics sm(small);
    p.setFont(small);
    p.setPen(c.onSurfaceDim);
    int y = titleTop + tm.height() + 2;
    for (const QString &line : wrappedLines(m_entry.subtitle, small, inner.width(), 3)) {
        p.drawText(QRect(inner.left(), y, inner.width(), sm.height()), Qt::AlignLeft | Qt::AlignVCenter, line);
        y += sm.height();
    }
}

ToolListRow::ToolListRow(AppState &app, ToolEntry entry, QWidget *parent)
    : QAbstractButton(parent), m_entry(std::move(entry)) {
    setObjectName(QStringLiteral("tool-row"));
    setAccessibleName(m_entry.title);
    setAccessibleDescription(m_entry.subtitle);
    setToolTip(m_entry.subtitle);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connectTap(this, app, m_entry);
}

QSize ToolListRow::sizeHint() const { return {240, std::max(36, fontMetrics().height() + 16)}; }

void ToolListRow::enterEvent(QEnterEvent *event) {
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void ToolListRow::leaveEvent(QEvent *event) {
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void ToolListRow::paintEvent(QPaintEvent *) {
    const kit::UiColors &c = kit::uiColors();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (m_hovered || hasFocus()) {
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()).adjusted(2, 1, -2, -1), 6, 6);
        p.fillPath(shape, kit::withAlpha(c.onSurface, hasFocus() ? 0.08 : 0.05));
    }
    const QRect r = rect().adjusted(12, 0, -12, 0);
    kit::icon(m_entry.icon, c.primary).paint(&p, QRect(r.left(), r.center().y() - 10, 20, 20));
    const QRect text = r.adjusted(32, 0, 0, 0);
    p.setPen(c.onSurface);
    p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
               fontMetrics().elidedText(m_entry.title, Qt::ElideRight, text.width()));
}

}  // namespace qo
