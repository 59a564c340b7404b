// The ring's and the sparkline's geometry as plain functions: which layout a size takes, where the
// arc runs, how gaps break the line, how a lone reading or a one-entry series is drawn.

#include "widgets/monitor/metric_gauges.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace qo {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(MetricRingTest, LayoutIsStackedFrom64AndInsideBelow) {
    EXPECT_EQ(ringLayoutFor(64), RingLayout::stacked);
    EXPECT_EQ(ringLayoutFor(88), RingLayout::stacked);
    EXPECT_EQ(ringLayoutFor(63.9), RingLayout::inside);
    EXPECT_EQ(ringLayoutFor(46), RingLayout::inside);
}

TEST(MetricRingTest, ValueTextAndArcFollowTheCleanedValue) {
    struct Case {
        std::optional<double> value;
        QString text;
        std::optional<double> sweep;
    };
    const Case cases[] = {
        {150.0, QStringLiteral("100%"), 1.0},      {100.0, QStringLiteral("100%"), 1.0},
        {45.4, QStringLiteral("45%"), 0.454},      {-5.0, QStringLiteral("0%"), std::nullopt},
        {0.0, QStringLiteral("0%"), std::nullopt}, {kInf, QStringLiteral("—"), std::nullopt},
        {kNaN, QStringLiteral("—"), std::nullopt}, {std::nullopt, QStringLiteral("—"), std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(ringValueText(c.value), c.text);
        const RingGeometry g = ringGeometry(QSizeF(88, 88), c.value);
        ASSERT_TRUE(g.drawn);
        ASSERT_EQ(g.sweep.has_value(), c.sweep.has_value());
        if (c.sweep) {
            EXPECT_NEAR(*g.sweep, *c.sweep, 1e-9);
        }
    }
}

TEST(MetricRingTest, StrokeAndRadiusComeFromTheSmallerSide) {
    const RingGeometry g = ringGeometry(QSizeF(120, 90), 50.0);
    EXPECT_DOUBLE_EQ(g.strokeWidth, 10.0);
    EXPECT_DOUBLE_EQ(g.radius, 40.0);
    EXPECT_EQ(g.centre, QPointF(60, 45));
    EXPECT_FALSE(ringGeometry(QSizeF(0, 90), 50.0).drawn);

    const RingInsideBoxes plain = ringInsideBoxes(46, false);
    EXPECT_NEAR(plain.side, 46 - 2 * 0.16 * 46, 1e-9);
    EXPECT_NEAR(plain.valueHeight, 0.58 * plain.side, 1e-9);
    EXPECT_NEAR(plain.labelHeight, 0.34 * plain.side, 1e-9);
    EXPECT_EQ(plain.detailHeight, 0);
    const RingInsideBoxes detailed = ringInsideBoxes(46, true);
    EXPECT_NEAR(detailed.valueHeight, 0.46 * detailed.side, 1e-9);
    EXPECT_NEAR(detailed.detailHeight, 0.24 * detailed.side, 1e-9);
}

TEST(MetricSparklineTest, NothingIsDrawnWithoutAFiniteValue) {
    EXPECT_TRUE(sparklineGeometry({}, QSizeF(100, 50)).segments.isEmpty());
    EXPECT_TRUE(sparklineGeometry({std::nullopt, kNaN, kInf}, QSizeF(100, 50)).segments.isEmpty());
    EXPECT_TRUE(sparklineGeometry({1.0, 2.0}, QSizeF(0, 50)).segments.isEmpty());
}

TEST(MetricSparklineTest, AConstantSeriesIsAFlatLineAtMidHeight) {
    const SparklineGeometry g = sparklineGeometry({7.0, 7.0, 7.0}, QSizeF(100, 40));
    ASSERT_EQ(g.segments.size(), 1);
    EXPECT_EQ(g.segments[0].points, (QList<QPointF>{{0, 20}, {50, 20}, {100, 20}}));
}

TEST(MetricSparklineTest, AFixedScaleClampsValuesToTheEdges) {
    const SparklineGeometry g = sparklineGeometry({120.0, -10.0, 50.0}, QSizeF(100, 64), 0.0, 100.0);
    ASSERT_EQ(g.segments.size(), 1);
    const auto &p = g.segments[0].points;
    EXPECT_DOUBLE_EQ(p[0].y(), 0.75) << "above the scale: the top edge less the inset";
    EXPECT_DOUBLE_EQ(p[1].y(), 64 - 0.75) << "below it: the bottom edge";
    EXPECT_DOUBLE_EQ(p[2].y(), 32);
}

TEST(MetricSparklineTest, GapsBreakTheLineAndALoneReadingIsADashOneSlotWide) {
    // Minutes 10:00, 10:01 and 10:05 on a six-slot grid.
    const QList<std::optional<double>> values{10.0, 20.0, std::nullopt, std::nullopt, std::nullopt, 30.0};
    const SparklineGeometry g = sparklineGeometry(values, QSizeF(100, 64), 0.0, 100.0);
    ASSERT_EQ(g.segments.size(), 2);
    EXPECT_FALSE(g.segments[0].lone);
    ASSERT_EQ(g.segments[0].points.size(), 2);
    EXPECT_DOUBLE_EQ(g.segments[0].points[0].x(), 0);
    EXPECT_DOUBLE_EQ(g.segments[0].points[1].x(), 20);
    EXPECT_TRUE(g.segments[1].lone);
    // The slot is 20 wide: a dash of half-width 10 around x = 100, clamped to the right edge.
    EXPECT_DOUBLE_EQ(g.segments[1].points[0].x(), 90);
    EXPECT_DOUBLE_EQ(g.segments[1].points[1].x(), 100);
    EXPECT_EQ(g.segments[1].points[0].y(), g.segments[1].points[1].y());
    // The fill under the dash reaches the bottom.
    EXPECT_DOUBLE_EQ(g.fill.boundingRect().bottom(), 64);

    // A lone reading between two gaps in the middle: centred on its own x.
    const SparklineGeometry middle = sparklineGeometry({std::nullopt, 5.0, std::nullopt}, QSizeF(100, 10));
    ASSERT_EQ(middle.segments.size(), 1);
    EXPECT_EQ(middle.segments[0].points, (QList<QPointF>{{25, 5}, {75, 5}}));
}

TEST(MetricSparklineTest, AOneEntrySeriesIsAFullWidthLine) {
    const SparklineGeometry g = sparklineGeometry({42.0}, QSizeF(180, 64), 0.0, 100.0);
    ASSERT_EQ(g.segments.size(), 1);
    EXPECT_TRUE(g.segments[0].lone);
    EXPECT_DOUBLE_EQ(g.segments[0].points[0].x(), 0);
    EXPECT_DOUBLE_EQ(g.segments[0].points[1].x(), 180);
}

TEST(MetricSparklineTest, OnlyAChangedSeriesOrScaleAsksForARepaint) {
    MetricSparkline line(56);
    line.setValues({1.0, std::nullopt, 3.0});
    const int after = line.repaintRequests();
    line.setValues({1.0, std::nullopt, 3.0});
    line.setValues({1.0, kNaN, 3.0});
    const int nanChange = line.repaintRequests();
    EXPECT_EQ(nanChange, after + 1) << "a NaN where a gap was is a different input";
    line.setValues({1.0, kNaN, 3.0});
    EXPECT_EQ(line.repaintRequests(), nanChange);
    line.setRange(0, 100);
    line.setRange(0, 100);
    EXPECT_EQ(line.repaintRequests(), nanChange + 1);
}

TEST(MetricRingTest, TheWidgetNamesItselfByLabelAndValue) {
    MetricRing ring(46);
    ring.setLabel(QStringLiteral("CPU"));
    ring.setValue(104.7);
    EXPECT_EQ(ring.valueText(), QStringLiteral("100%"));
    EXPECT_EQ(ring.accessibleName(), QStringLiteral("CPU 100%"));
    EXPECT_EQ(ring.layoutKind(), RingLayout::inside);
}

}  // namespace
}  // namespace qo
