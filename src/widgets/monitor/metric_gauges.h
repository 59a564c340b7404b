#pragma once

// The two small drawings of host metrics: MetricRing, a circular gauge for one percentage with its
// label (the monitor view's rings at 88, the fleet card's at 46), and MetricSparkline, a filled line
// over a series of optional values whose missing entries leave gaps (the monitor view's CPU line and
// every chart of its history). Both are views of their inputs and the palette; set the inputs and
// they repaint only when something drawn changed.
//
// The geometry is kept apart as pure functions (ringGeometry, ringLayoutFor, sparklineGeometry), so
// what is drawn can be checked without painting.

#include "services/monitor/metrics_alerts.h"

#include <QList>
#include <QPainterPath>
#include <QPointF>
#include <QSizeF>
#include <QString>
#include <QWidget>

#include <optional>

namespace qo {

// The finite value clamped to 0..100, or none.
std::optional<double> cleanPercent(std::optional<double> value);
// "45%" (rounded), or "—" without a value.
QString ringValueText(std::optional<double> value);

struct RingGeometry {
    // False: nothing at all is drawn (no room).
    bool drawn = false;
    QPointF centre;
    double radius = 0;
    double strokeWidth = 0;
    // The share of the full circle the arc covers, clockwise from the top; none draws no arc.
    std::optional<double> sweep;
};
RingGeometry ringGeometry(QSizeF canvas, std::optional<double> value);

enum class RingLayout { stacked, inside };
// Stacked (text under the ring) from 64 up, everything inside the ring below.
RingLayout ringLayoutFor(double size);

// The inside layout's boxes, in the content box of side `side` = size less 0.16 × size on each side.
struct RingInsideBoxes {
    double side = 0;
    double valueHeight = 0;
    double labelHeight = 0;
    double detailHeight = 0;  // 0 without a detail line
};
RingInsideBoxes ringInsideBoxes(double size, bool hasDetail);

struct SparkSegment {
    // The points of a run of readings, or the two ends of a lone reading's dash.
    QList<QPointF> points;
    bool lone = false;
};

struct SparklineGeometry {
    QList<SparkSegment> segments;
    QPainterPath line;
    QPainterPath fill;
};
SparklineGeometry sparklineGeometry(const QList<std::optional<double>> &values, QSizeF canvas,
                                    std::optional<double> min = std::nullopt, std::optional<double> max = std::nullopt);

class MetricRing : public QWidget {
    Q_OBJECT
public:
    MetricRing(double size, QWidget *parent = nullptr);

    void setValue(std::optional<double> value);
    void setLabel(const QString &label);
    void setDetail(std::optional<QString> detail);
    void setSeverity(MetricSeverity severity);

    std::optional<double> value() const { return m_value; }
    QString valueText() const { return ringValueText(m_value); }
    QString label() const { return m_label; }
    std::optional<QString> detail() const { return m_detail; }
    MetricSeverity severity() const { return m_severity; }
    double ringSize() const { return m_size; }
    RingLayout layoutKind() const { return ringLayoutFor(m_size); }
    QColor arcColour() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return false; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void updateTexts();

    double m_size;
    std::optional<double> m_value;
    QString m_label;
    std::optional<QString> m_detail;
    MetricSeverity m_severity = MetricSeverity::normal;
};

class MetricSparkline : public QWidget {
    Q_OBJECT
public:
    MetricSparkline(double height, QWidget *parent = nullptr);

    // Repaints only when the values (element by element) or the scale differ.
    void setValues(const QList<std::optional<double>> &values);
    void setRange(std::optional<double> min, std::optional<double> max);

    const QList<std::optional<double>> &values() const { return m_values; }
    SparklineGeometry geometry() const;
    // How often a change of input asked for a repaint (tests count them).
    int repaintRequests() const { return m_repaints; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double m_height;
    QList<std::optional<double>> m_values;
    std::optional<double> m_min;
    std::optional<double> m_max;
    int m_repaints = 0;
};

}  // namespace qo
