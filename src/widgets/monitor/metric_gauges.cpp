#include "widgets/monitor/metric_gauges.h"

#include "widgets/kit/app_palette.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPalette>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace qo {

namespace {

constexpr double kStackedFrom = 64;
constexpr double kLineWidth = 1.5;

bool isFinite(const std::optional<double> &v) { return v && std::isfinite(*v); }

QFont tabularFont(QFont font) {
    // Qt 6.4 cannot switch OpenType features; the UI fonts here have tabular digits already.
    return font;
}

// The font at `pixelSize` or smaller, so that `text` fits the box in one line.
QFont fittedFont(QFont font, const QString &text, QSizeF box, double pixelSize) {
    pixelSize = std::max(1.0, std::min(pixelSize, box.height()));
    font.setPixelSize(std::max(1, int(pixelSize)));
    const double width = QFontMetricsF(font).horizontalAdvance(text);
    if (width > box.width() && width > 0) {
        font.setPixelSize(std::max(1, int(pixelSize * box.width() / width)));
    }
    return font;
}

void drawFitted(QPainter &p, const QRectF &box, const QString &text, QFont font, double pixelSize,
                const QColor &colour) {
    p.setFont(fittedFont(std::move(font), text, box.size(), pixelSize));
    p.setPen(colour);
    p.drawText(box, Qt::AlignCenter | Qt::TextSingleLine, text);
}

}  // namespace

std::optional<double> cleanPercent(std::optional<double> value) {
    if (!isFinite(value)) return std::nullopt;
    return std::clamp(*value, 0.0, 100.0);
}

QString ringValueText(std::optional<double> value) {
    const auto v = cleanPercent(value);
    if (!v) return QStringLiteral("—");
    return QString::number(qint64(std::round(*v))) + QLatin1Char('%');
}

RingGeometry ringGeometry(QSizeF canvas, std::optional<double> value) {
    RingGeometry g;
    const double d = std::min(canvas.width(), canvas.height());
    if (!(d > 0)) return g;
    g.strokeWidth = d / 9;
    g.radius = (d - g.strokeWidth) / 2;
    if (!(g.radius > 0)) return g;
    g.drawn = true;
    g.centre = QPointF(canvas.width() / 2, canvas.height() / 2);
    const auto v = cleanPercent(value);
    if (v && *v > 0) g.sweep = std::clamp(*v / 100.0, 0.0, 1.0);
    return g;
}

RingLayout ringLayoutFor(double size) { return size >= kStackedFrom ? RingLayout::stacked : RingLayout::inside; }

RingInsideBoxes ringInsideBoxes(double size, bool hasDetail) {
    RingInsideBoxes b;
    b.side = std::max(0.0, size - 2 * 0.16 * size);
    b.valueHeight = (hasDetail ? 0.46 : 0.58) * b.side;
    b.labelHeight = (hasDetail ? 0.28 : 0.34) * b.side;
    b.detailHeight = hasDetail ? 0.24 * b.side : 0;
    return b;
}

SparklineGeometry sparklineGeometry(const QList<std::optional<double>> &values, QSizeF canvas,
                                    std::optional<double> min, std::optional<double> max) {
    SparklineGeometry g;
    const double w = canvas.width();
    const double h = canvas.height();
    if (!(w > 0) || !(h > 0)) return g;
    double lo = 0;
    double hi = 0;
    bool any = false;
    for (const auto &v : values) {
        if (!isFinite(v)) continue;
        lo = any ? std::min(lo, *v) : *v;
        hi = any ? std::max(hi, *v) : *v;
        any = true;
    }
    if (!any) return g;
    if (isFinite(min)) lo = *min;
    if (isFinite(max)) hi = *max;
    const double range = hi - lo;
    const bool flat = !(std::isfinite(range) && range > 0);
    const double pad = std::min(0.75, h / 2);
    const auto yOf = [&](double v) {
        if (flat) return h / 2;
        const double t = std::clamp((v - lo) / range, 0.0, 1.0);
        return pad + (1 - t) * (h - 2 * pad);
    };
    const qsizetype n = values.size();
    const auto xOf = [&](qsizetype i) { return n == 1 ? 0.0 : double(i) / double(n - 1) * w; };
    const double slot = n == 1 ? w : w / double(n - 1);

    qsizetype i = 0;
    while (i < n) {
        if (!isFinite(values[i])) {
            ++i;
            continue;
        }
        qsizetype j = i;
        while (j + 1 < n && isFinite(values[j + 1])) ++j;
        SparkSegment segment;
        if (j > i) {
            QPainterPath line;
            for (qsizetype k = i; k <= j; ++k) {
                const QPointF p(xOf(k), yOf(*values[k]));
                segment.points << p;
                if (k == i) {
                    line.moveTo(p);
                } else {
                    line.lineTo(p);
                }
            }
            QPainterPath fill = line;
            fill.lineTo(xOf(j), h);
            fill.lineTo(xOf(i), h);
            fill.closeSubpath();
            g.line.addPath(line);
            g.fill.addPath(fill);
        } else {
            // A lone reading: a short dash one slot wide (the whole width for a one-entry series).
            const double half = std::clamp(n == 1 ? w : slot / 2, std::min(kLineWidth, w), w);
            const double x = xOf(i);
            const double y = yOf(*values[i]);
            const double left = std::clamp(x - half, 0.0, w);
            const double right = std::clamp(x + half, 0.0, w);
            segment.lone = true;
            segment.points << QPointF(left, y) << QPointF(right, y);
            QPainterPath line;
            line.moveTo(left, y);
            line.lineTo(right, y);
            g.line.addPath(line);
            QPainterPath fill;
            fill.addRect(QRectF(QPointF(left, y), QPointF(right, h)));
            g.fill.addPath(fill);
        }
        g.segments << segment;
        i = j + 1;
    }
    return g;
}

// --- MetricRing ---------------------------------------------------------------------------------

MetricRing::MetricRing(double size, QWidget *parent) : QWidget(parent), m_size(size) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    updateTexts();
}

void MetricRing::setValue(std::optional<double> value) {
    if (cleanPercent(value) == cleanPercent(m_value) && value.has_value() == m_value.has_value()) return;
    m_value = value;
    updateTexts();
    update();
}

void MetricRing::setLabel(const QString &label) {
    if (label == m_label) return;
    m_label = label;
    updateTexts();
    update();
}

void MetricRing::setDetail(std::optional<QString> detail) {
    if (detail == m_detail) return;
    m_detail = std::move(detail);
    updateTexts();
    updateGeometry();
    update();
}

void MetricRing::setSeverity(MetricSeverity severity) {
    if (severity == m_severity) return;
    m_severity = severity;
    update();
}

void MetricRing::updateTexts() {
    setAccessibleName(m_label + QLatin1Char(' ') + ringValueText(m_value));
    setToolTip(m_detail ? m_label + QStringLiteral(": ") + *m_detail : QString());
}

QColor MetricRing::arcColour() const {
    const kit::UiColors &c = kit::uiColors();
    if (!cleanPercent(m_value)) return kit::withAlpha(c.onSurface, 0.35);
    switch (m_severity) {
        case MetricSeverity::warning:
            return c.warning;
        case MetricSeverity::critical:
            return c.error;
        case MetricSeverity::normal:
            break;
    }
    return c.primary;
}

QSize MetricRing::sizeHint() const {
    const int s = int(std::ceil(m_size));
    if (layoutKind() == RingLayout::inside) return {s, s};
    const QFontMetrics label(font());
    QFont small = font();
    small.setPointSizeF(std::max(6.0, small.pointSizeF() * 0.85));
    const QFontMetrics detail(small);
    const int height = s + int(std::ceil(0.07 * m_size)) + label.height() + (m_detail ? 2 * detail.height() : 0);
    return {s, height};
}

QSize MetricRing::minimumSizeHint() const { return sizeHint(); }

void MetricRing::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const kit::UiColors &c = kit::uiColors();
    const double size = m_size;
    const QRectF square((width() - size) / 2, 0, size, size);
    const RingGeometry g = ringGeometry(square.size(), m_value);
    if (g.drawn) {
        const QPointF centre = square.topLeft() + g.centre;
        QPen track(kit::withAlpha(c.onSurface, 0.12), g.strokeWidth, Qt::SolidLine, Qt::RoundCap);
        p.setPen(track);
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(centre, g.radius, g.radius);
        if (g.sweep) {
            QPen arc(arcColour(), g.strokeWidth, Qt::SolidLine, Qt::RoundCap);
            p.setPen(arc);
            const QRectF box(centre.x() - g.radius, centre.y() - g.radius, 2 * g.radius, 2 * g.radius);
            // Qt's angles are counter-clockwise in 1/16 degrees: start at the top, run clockwise.
            p.drawArc(box, 90 * 16, -int(std::round(*g.sweep * 360 * 16)));
        }
    }
    const QString valueText = ringValueText(m_value);
    const QColor valueColour = cleanPercent(m_value) ? c.onSurface : kit::withAlpha(c.onSurface, 0.6);
    QFont bold = tabularFont(font());
    bold.setWeight(QFont::DemiBold);
    if (layoutKind() == RingLayout::stacked) {
        const double inset = 0.12 * size;
        drawFitted(p, square.adjusted(inset, inset, -inset, -inset), valueText, bold, 0.3 * size, valueColour);
        const double top = size + 0.07 * size;
        const QFontMetricsF fm(font());
        p.setFont(font());
        p.setPen(kit::withAlpha(c.onSurface, 0.75));
        const QRectF labelBox(0, top, width(), fm.height());
        p.drawText(labelBox, Qt::AlignHCenter | Qt::AlignTop, fm.elidedText(m_label, Qt::ElideRight, width()));
        if (m_detail) {
            QFont small = tabularFont(font());
            small.setPointSizeF(std::max(6.0, small.pointSizeF() * 0.85));
            const QFontMetricsF sm(small);
            p.setFont(small);
            p.setPen(kit::withAlpha(c.onSurface, 0.6));
            const QRectF detailBox(0, labelBox.bottom(), width(), 2 * sm.height());
            const QString shown = sm.horizontalAdvance(*m_detail) <= width() * 2
                                      ? *m_detail
                                      : sm.elidedText(*m_detail, Qt::ElideRight, 2 * width());
            p.drawText(detailBox, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, shown);
        }
        return;
    }
    const RingInsideBoxes b = ringInsideBoxes(size, m_detail.has_value());
    const double left = square.left() + 0.16 * size;
    double top = square.top() + 0.16 * size + (b.side - b.valueHeight - b.labelHeight - b.detailHeight) / 2;
    drawFitted(p, QRectF(left, top, b.side, b.valueHeight), valueText, bold, b.valueHeight, valueColour);
    top += b.valueHeight;
    drawFitted(p, QRectF(left, top, b.side, b.labelHeight), m_label, font(), b.labelHeight,
               kit::withAlpha(c.onSurface, 0.7));
    top += b.labelHeight;
    if (m_detail) {
        drawFitted(p, QRectF(left, top, b.side, b.detailHeight), *m_detail, tabularFont(font()), b.detailHeight,
                   kit::withAlpha(c.onSurface, 0.5));
    }
}

// --- MetricSparkline ----------------------------------------------------------------------------

MetricSparkline::MetricSparkline(double height, QWidget *parent) : QWidget(parent), m_height(height) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(int(std::ceil(height)));
}

void MetricSparkline::setValues(const QList<std::optional<double>> &values) {
    const auto same = [](const std::optional<double> &a, const std::optional<double> &b) {
        if (a.has_value() != b.has_value()) return false;
        if (!a) return true;
        return *a == *b || (std::isnan(*a) && std::isnan(*b));
    };
    if (values.size() == m_values.size() && std::equal(values.begin(), values.end(), m_values.begin(), same)) return;
    m_values = values;
    ++m_repaints;
    update();
}

void MetricSparkline::setRange(std::optional<double> min, std::optional<double> max) {
    if (min == m_min && max == m_max) return;
    m_min = min;
    m_max = max;
    ++m_repaints;
    update();
}

SparklineGeometry MetricSparkline::geometry() const {
    return sparklineGeometry(m_values, QSizeF(width(), m_height), m_min, m_max);
}

QSize MetricSparkline::sizeHint() const { return {120, int(std::ceil(m_height))}; }

void MetricSparkline::paintEvent(QPaintEvent *) {
    const SparklineGeometry g = geometry();
    if (g.segments.isEmpty()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor colour = kit::uiColors().primary;
    QLinearGradient gradient(0, 0, 0, m_height);
    gradient.setColorAt(0, kit::withAlpha(colour, 0.28));
    gradient.setColorAt(1, kit::withAlpha(colour, 0));
    p.fillPath(g.fill, gradient);
    p.setPen(QPen(colour, kLineWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(g.line);
}

}  // namespace qo
