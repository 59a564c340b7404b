#include "screens/monitor/monitor_view.h"

#include "core/log.h"
#include "l10n/app_localizations.h"
#include "services/app/service_registry.h"
#include "services/monitor/fleet_errors.h"
#include "services/monitor/metrics_alerts.h"
#include "services/monitor/monitor_controller.h"
#include "services/sftp/sftp_transfer.h"
#include "utils/files/remote_path.h"
#include "utils/ui/screen_helpers.h"
#include "widgets/kit/app_palette.h"
#include "widgets/kit/chips.h"
#include "widgets/kit/icons.h"
#include "widgets/kit/modal.h"
#include "widgets/kit/plain_text.h"
#include "widgets/wrap_layout.h"
#include "widgets/monitor/metric_gauges.h"

#include <QCoroTask>
#include <QDateTime>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace qo {

namespace {

const QString kComponent = QStringLiteral("monitor");
constexpr int kGap = 16;
constexpr int kRingSize = 88;
constexpr int kRingCell = 166;

bool finite(const std::optional<double> &v) { return v && std::isfinite(*v); }

QString fixed(double value, int decimals) { return QString::number(value, 'f', decimals); }

QFont tabular(QFont font) {
    // Qt 6.4 cannot switch OpenType features; the UI fonts here have tabular digits already.
    return font;
}

void setColour(QWidget *w, const QColor &colour) {
    QPalette p = w->palette();
    p.setColor(QPalette::WindowText, colour);
    p.setColor(QPalette::Text, colour);
    w->setPalette(p);
}

QColor dimmed(double opacity) { return kit::withAlpha(kit::uiColors().onSurface, opacity); }

QColor severityColour(MetricSeverity s) {
    switch (s) {
        case MetricSeverity::warning:
            return kit::uiColors().warning;
        case MetricSeverity::critical:
            return kit::uiColors().error;
        case MetricSeverity::normal:
            break;
    }
    return kit::uiColors().onSurface;
}

QLabel *iconLabel(const QString &name, int size, const QColor &colour, QWidget *parent) {
    auto *l = new QLabel(parent);
    l->setPixmap(kit::icon(name, colour).pixmap(size, size));
    l->setAlignment(Qt::AlignCenter);
    return l;
}

// The rings laid out in the grid of columns of equal width, 16 apart both ways.
class RingGrid : public QWidget {
public:
    explicit RingGrid(QWidget *parent) : QWidget(parent) {
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    void add(MetricRing *ring) {
        ring->setParent(this);
        m_rings << ring;
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override {
        if (m_rings.isEmpty()) return 0;
        const int columns = ringGridColumns(width, int(m_rings.size()));
        const int rows = int((m_rings.size() + columns - 1) / columns);
        return rows * rowHeight() + (rows - 1) * kGap;
    }
    QSize sizeHint() const override {
        const int n = int(m_rings.size());
        return {n * kRingSize + std::max(0, n - 1) * kGap, heightForWidth(n * kRingCell)};
    }
    QSize minimumSizeHint() const override { return {kRingSize, rowHeight()}; }

protected:
    void resizeEvent(QResizeEvent *) override {
        const int columns = ringGridColumns(width(), int(m_rings.size()));
        const int cell = ringCellWidth(width(), columns);
        for (int i = 0; i < m_rings.size(); ++i) {
            const int row = i / columns;
            const int column = i % columns;
            m_rings[i]->setGeometry(column * (cell + kGap), row * (rowHeight() + kGap), cell, rowHeight());
        }
    }

private:
    int rowHeight() const {
        int h = 0;
        for (const MetricRing *r : m_rings) h = std::max(h, r->sizeHint().height());
        return h;
    }
    QList<MetricRing *> m_rings;
};

// One per-core cell: "#n", a 5 px bar and the percentage.
class CoreCell : public QWidget {
public:
    CoreCell(int index, double percent, MetricSeverity severity, QWidget *parent)
        : QWidget(parent), m_index(index), m_percent(percent), m_severity(severity) {
        setFixedSize(72, QFontMetrics(font()).height() + 11);
        setAccessibleName(QStringLiteral("#%1 %2").arg(index).arg(valueText()));
    }
    QString valueText() const {
        return std::isfinite(m_percent) ? QString::number(qint64(std::round(m_percent))) + QLatin1Char('%')
                                        : QStringLiteral("—");
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const kit::UiColors &c = kit::uiColors();
        const QFontMetrics fm(font());
        p.setFont(tabular(font()));
        p.setPen(dimmed(0.7));
        p.drawText(QRect(0, 0, width(), fm.height()), Qt::AlignLeft, QStringLiteral("#%1").arg(m_index));
        p.setPen(c.onSurface);
        p.drawText(QRect(0, 0, width(), fm.height()), Qt::AlignRight, valueText());
        const QRectF track(0, fm.height() + 4, width(), 5);
        p.setPen(Qt::NoPen);
        p.setBrush(kit::withAlpha(c.onSurface, 0.1));
        p.drawRoundedRect(track, 3, 3);
        const double share = std::isfinite(m_percent) ? std::clamp(m_percent / 100.0, 0.0, 1.0) : 0.0;
        if (share > 0) {
            p.setBrush(m_severity == MetricSeverity::warning ? c.warning : c.primary);
            p.drawRoundedRect(QRectF(track.topLeft(), QSizeF(track.width() * share, track.height())), 3, 3);
        }
    }

private:
    int m_index;
    double m_percent;
    MetricSeverity m_severity;
};

// A card: the title in a dimmed label style, 8 above its content.
QWidget *card(const QString &title, QWidget *content, QWidget *parent) {
    auto *box = new QFrame(parent);
    box->setFrameShape(QFrame::StyledPanel);
    auto *col = new QVBoxLayout(box);
    col->setContentsMargins(12, 12, 12, 12);
    col->setSpacing(8);
    auto *heading = new QLabel(title, box);
    QFont f = heading->font();
    f.setPointSizeF(f.pointSizeF() * 0.9);
    f.setWeight(QFont::DemiBold);
    heading->setFont(f);
    setColour(heading, dimmed(0.7));
    col->addWidget(heading);
    content->setParent(box);
    col->addWidget(content);
    return box;
}

// A tap target that runs `action` on click, Enter or Space.
class Tappable : public QFrame {
public:
    Tappable(std::function<void()> action, QWidget *parent) : QFrame(parent), m_action(std::move(action)) {
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
    }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) m_action();
    }
    void keyPressEvent(QKeyEvent *event) override {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
            m_action();
            return;
        }
        QFrame::keyPressEvent(event);
    }

private:
    std::function<void()> m_action;
};

QString localTimeText(const QLocale &locale, const DateTime &time) {
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(time.millisecondsSinceEpoch()).toLocalTime();
    return locale.toString(at.time(), QStringLiteral("HH:mm"));
}

}  // namespace

MonitorServices MonitorServices::of(const QObject *context) {
    MonitorServices s;
    if (ServiceRegistry *r = ServiceRegistry::of(context)) {
        s.history = r->find<MetricsHistoryStore>();
        s.alerts = r->find<MetricsAlerts>();
    }
    return s;
}

QLocale monitorLocale(const QString &languageCode) {
    if (languageCode.isEmpty()) return QLocale(QStringLiteral("en"));
    const QLocale locale(languageCode);
    // QLocale falls back to C for a name it does not know.
    if (locale.language() == QLocale::C) return QLocale(QStringLiteral("en"));
    return locale;
}

QString withDecimalSeparator(QString text, const QString &separator) {
    if (separator == QLatin1String(".")) return text;
    return text.replace(QLatin1Char('.'), separator);
}

int ringGridColumns(double width, int rings) {
    if (rings <= 0) return 1;
    const int columns = int(std::floor((width + kGap) / kRingCell));
    return std::clamp(columns, 1, rings);
}

int ringCellWidth(double width, int columns) {
    columns = std::max(1, columns);
    return std::max(0, int(std::floor((width - (columns - 1) * kGap) / columns)));
}

std::optional<QString> usageText(std::optional<qint64> usedKb, std::optional<qint64> totalKb,
                                 const QString &separator) {
    if (!usedKb || !totalKb || *totalKb <= 0) return std::nullopt;
    QString used = withDecimalSeparator(formatBytes(*usedKb * 1024), separator);
    const QString total = withDecimalSeparator(formatBytes(*totalKb * 1024), separator);
    const qsizetype usedSpace = used.lastIndexOf(QLatin1Char(' '));
    const qsizetype totalSpace = total.lastIndexOf(QLatin1Char(' '));
    if (usedSpace >= 0 && totalSpace >= 0 && used.mid(usedSpace + 1) == total.mid(totalSpace + 1)) {
        used.truncate(usedSpace);
    }
    return used + QStringLiteral(" / ") + total;
}

std::optional<QString> loadText(const HostMetrics &m) {
    if (!m.load1) return std::nullopt;
    QStringList parts{fixed(*m.load1, 2)};
    if (m.load5) parts << fixed(*m.load5, 2);
    if (m.load15) parts << fixed(*m.load15, 2);
    return parts.join(QStringLiteral(" / "));
}

std::optional<QString> networkText(const HostMetrics &m) {
    QStringList parts;
    if (m.rxBytesPerSec) parts << QStringLiteral("↓ ") + formatSpeed(double(*m.rxBytesPerSec));
    if (m.txBytesPerSec) parts << QStringLiteral("↑ ") + formatSpeed(double(*m.txBytesPerSec));
    if (parts.isEmpty()) return std::nullopt;
    return parts.join(QStringLiteral("   "));
}

std::optional<QString> temperatureText(const HostMetrics &m, const QString &separator) {
    if (!finite(m.temperatureC)) return std::nullopt;
    return withDecimalSeparator(fixed(*m.temperatureC, 1), separator) + QStringLiteral(" °C");
}

std::optional<QString> batteryText(const AppLocalizations &l, const HostMetrics &m) {
    if (!m.batteryPercent) return std::nullopt;
    const QString percent = QString::number(*m.batteryPercent) + QLatin1Char('%');
    if (!m.batteryCharging) return percent;
    return percent + QStringLiteral(" · ") +
           (*m.batteryCharging ? l.monitorBatteryCharging() : l.monitorBatteryDischarging());
}

QList<std::optional<MetricsHistorySample>> historyMinuteGrid(const QList<MetricsHistorySample> &samples) {
    QList<std::optional<MetricsHistorySample>> grid;
    if (samples.isEmpty()) return grid;
    const auto minuteOf = [](const MetricsHistorySample &s) {
        return qint64(std::floor(double(s.time.millisecondsSinceEpoch()) / 60000.0));
    };
    const qint64 first = minuteOf(samples.first());
    const qint64 last = minuteOf(samples.last());
    if (last < first) return grid;
    grid.resize(last - first + 1);
    for (const MetricsHistorySample &s : samples) {
        const qint64 at = minuteOf(s) - first;
        if (at >= 0 && at < grid.size()) grid[at] = s;
    }
    return grid;
}

QList<HistoryChart> historyCharts(const AppLocalizations &l, const QList<MetricsHistorySample> &samples,
                                  const QString &separator) {
    const auto grid = historyMinuteGrid(samples);
    using Field = std::optional<double> MetricsHistorySample::*;
    enum class Peak { none, load, temp, speed };
    struct ChartDef {
        const char *key;
        QString title;
        Field field;
        bool percent;
        Peak peak;
    };
    const QList<ChartDef> defs{
        {"cpu", l.metricCpu(), &MetricsHistorySample::cpu, true, Peak::none},
        {"mem", l.metricRam(), &MetricsHistorySample::mem, true, Peak::none},
        {"swap", l.monitorSwap(), &MetricsHistorySample::swap, true, Peak::none},
        {"disk", l.monitorDisk(), &MetricsHistorySample::disk, true, Peak::none},
        {"load", l.monitorLoad(), &MetricsHistorySample::load, false, Peak::load},
        {"temp", l.monitorTemperature(), &MetricsHistorySample::temp, false, Peak::temp},
        {"rx", l.monitorNetwork() + QStringLiteral(" ↓"), &MetricsHistorySample::rx, false, Peak::speed},
        {"tx", l.monitorNetwork() + QStringLiteral(" ↑"), &MetricsHistorySample::tx, false, Peak::speed},
    };
    QList<HistoryChart> charts;
    for (const ChartDef &def : defs) {
        HistoryChart chart;
        chart.key = QString::fromLatin1(def.key);
        chart.title = def.title;
        std::optional<double> peak;
        for (const auto &slot : grid) {
            std::optional<double> v = slot ? (*slot).*def.field : std::nullopt;
            if (!finite(v)) v.reset();
            if (v) peak = peak ? std::max(*peak, *v) : *v;
            chart.values << v;
        }
        if (!peak) continue;
        if (def.percent) {
            chart.min = 0;
            chart.max = 100;
        }
        switch (def.peak) {
            case Peak::none:
                break;
            case Peak::load:
                chart.peak = withDecimalSeparator(fixed(*peak, 2), separator);
                break;
            case Peak::temp:
                chart.peak = withDecimalSeparator(fixed(*peak, 1), separator) + QStringLiteral(" °C");
                break;
            case Peak::speed:
                chart.peak = withDecimalSeparator(formatSpeed(*peak), separator);
                break;
        }
        if (chart.peak) chart.peak = l.monitorHistoryPeak(*chart.peak);
        charts << chart;
    }
    return charts;
}

// --- MonitorView --------------------------------------------------------------------------------

MonitorView::MonitorView(MonitorController &controller, SSHConnection connection, bool embedded,
                         MonitorServices services, QWidget *parent)
    : QWidget(parent),
      m_controller(&controller),
      m_connection(std::move(connection)),
      m_embedded(embedded),
      m_services(services) {
    setObjectName(QStringLiteral("monitor-view"));
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);
    if (!m_embedded) {
        auto *title = new QWidget(this);
        title->setObjectName(QStringLiteral("monitor-title"));
        auto *lines = new QVBoxLayout(title);
        lines->setContentsMargins(16, 12, 16, 12);
        lines->setSpacing(2);
        const QString address = m_connection.username + QLatin1Char('@') + m_connection.host + QLatin1Char(':') +
                                QString::number(m_connection.port);
        const QString name = m_connection.name.trimmed();
        if (!name.isEmpty()) {
            auto *nameLabel = kit::plainLabel(name, title);
            nameLabel->setObjectName(QStringLiteral("monitor-title-name"));
            QFont f = nameLabel->font();
            f.setPointSizeF(f.pointSizeF() * 1.2);
            f.setWeight(QFont::DemiBold);
            nameLabel->setFont(f);
            lines->addWidget(nameLabel);
        }
        auto *addressLabel = kit::plainLabel(address, title);
        addressLabel->setObjectName(QStringLiteral("monitor-title-address"));
        if (!name.isEmpty()) {
            QFont f = addressLabel->font();
            f.setPointSizeF(f.pointSizeF() * 0.85);
            addressLabel->setFont(f);
            setColour(addressLabel, dimmed(0.7));
        }
        lines->addWidget(addressLabel);
        m_column->addWidget(title);
    }
    connect(&controller, &MonitorController::changed, this, [this] {
        try {
            rebuild();
        } catch (const std::exception &e) {
            debugLog(kComponent, QStringLiteral("rebuild: ") + QString::fromUtf8(e.what()));
        }
    });
    rebuild();
}

QString MonitorView::historyChartKey(const QString &chartKey) { return QStringLiteral("monitor-history-") + chartKey; }

void MonitorView::setMode(MonitorMode mode) {
    if (mode == m_mode) return;
    m_mode = mode;
    rebuild();
}

void MonitorView::openAlertLog() {
    if (!m_services.alerts) return;
    [](QPointer<MonitorView> self, MetricsAlerts *alerts) -> QCoro::Task<void> {
        try {
            auto showing = showMetricAlertsLog(self, *alerts);
            co_await std::move(showing);
        } catch (const std::exception &e) {
            debugLog(kComponent, QStringLiteral("alert log: ") + QString::fromUtf8(e.what()));
        }
    }(this, m_services.alerts);
}

void MonitorView::resizeEvent(QResizeEvent *event) { QWidget::resizeEvent(event); }

void MonitorView::rebuild() {
    ++m_rebuilds;
    const auto texts = AppLocalizations::of();
    if (m_body) {
        // Never rebuilt from inside the body's own handlers (the mode switch defers its change), so
        // the old body can go at once.
        m_column->removeWidget(m_body);
        delete m_body;
        m_body = nullptr;
    }
    QList<AlertMetric> firing;
    if (m_services.alerts) {
        // In the order in which they started firing: the set keeps no order, the metric order stands in.
        const QSet<AlertMetric> set = m_services.alerts->firingFor(m_connection.id);
        for (AlertMetric m :
             {AlertMetric::cpu, AlertMetric::memory, AlertMetric::swap, AlertMetric::disk, AlertMetric::load}) {
            if (set.contains(m)) firing << m;
        }
    }
    const bool historyShown = m_services.history && m_mode == MonitorMode::history;
    QWidget *main = historyShown ? buildHistory() : buildLive();
    auto *body = new QWidget(this);
    body->setObjectName(QStringLiteral("monitor-body"));
    auto *col = new QVBoxLayout(body);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    if (m_services.history) {
        auto *modes = new kit::ChipRow(kit::ChipRow::Mode::single, body);
        modes->setObjectName(QStringLiteral("monitor-mode"));
        modes->addChip(QStringLiteral("live"), texts->monitorLive());
        modes->addChip(QStringLiteral("history"), texts->monitorHistory());
        modes->setChecked(m_mode == MonitorMode::live ? QStringLiteral("live") : QStringLiteral("history"), true);
        connect(modes, &kit::ChipRow::changed, this, [this, modes] {
            const QStringList on = modes->checkedIds();
            const MonitorMode wanted =
                on.contains(QStringLiteral("history")) ? MonitorMode::history : MonitorMode::live;
            QTimer::singleShot(0, this, [this, wanted] { setMode(wanted); });
        });
        auto *row = new QHBoxLayout;
        row->setContentsMargins(16, 8, 16, 8);
        row->addWidget(modes);
        row->addStretch();
        col->addLayout(row);
    }
    if (!firing.isEmpty()) {
        QStringList labels;
        for (AlertMetric m : firing) labels << alertMetricLabel(*texts, m);
        const kit::UiColors &c = kit::uiColors();
        auto *banner = new Tappable([this] { openAlertLog(); }, body);
        banner->setObjectName(QStringLiteral("monitor-alert-banner"));
        banner->setAutoFillBackground(true);
        QPalette pal = banner->palette();
        pal.setColor(QPalette::Window, c.error);
        pal.setColor(QPalette::WindowText, c.onPrimary);
        banner->setPalette(pal);
        auto *row = new QHBoxLayout(banner);
        row->setContentsMargins(16, 10, 16, 10);
        row->addWidget(iconLabel(QStringLiteral("warning"), 18, c.onPrimary, banner));
        auto *text = new QLabel(texts->monitorAlertFiring(labels.join(QStringLiteral(", "))), banner);
        text->setObjectName(QStringLiteral("monitor-alert-text"));
        text->setTextFormat(Qt::PlainText);
        text->setWordWrap(true);
        banner->setAccessibleName(text->text());
        row->addWidget(text, 1);
        row->addWidget(iconLabel(QStringLiteral("chevron_right"), 18, c.onPrimary, banner));
        col->addWidget(banner);
    }
    main->setParent(body);
    col->addWidget(main, 1);
    m_body = body;
    m_column->addWidget(body, 1);
}

QWidget *MonitorView::notice(const QString &iconName, const QString &text, std::optional<QColor> colour) {
    auto *box = new QWidget;
    auto *col = new QVBoxLayout(box);
    col->setContentsMargins(24, 24, 24, 24);
    col->addStretch();
    const QColor shown = colour.value_or(dimmed(0.7));
    col->addWidget(iconLabel(iconName, 32, shown, box));
    auto *label = kit::plainLabel(text, box);
    label->setObjectName(QStringLiteral("monitor-notice"));
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    setColour(label, shown);
    col->addWidget(label);
    col->addStretch();
    return box;
}

QWidget *MonitorView::buildLive() {
    const auto texts = AppLocalizations::of();
    MonitorController *c = m_controller;
    const auto measuring = [&] {
        auto *box = new QWidget;
        auto *col = new QVBoxLayout(box);
        col->addStretch();
        auto *spinner = new QProgressBar(box);
        spinner->setRange(0, 0);
        spinner->setTextVisible(false);
        spinner->setFixedSize(120, 6);
        col->addWidget(spinner, 0, Qt::AlignHCenter);
        auto *label = new QLabel(texts->monitorMeasuring(), box);
        label->setObjectName(QStringLiteral("monitor-notice"));
        label->setAlignment(Qt::AlignCenter);
        col->addWidget(label);
        col->addStretch();
        return box;
    };
    if (!c) return measuring();
    switch (c->state()) {
        case MonitorState::connecting:
            return measuring();
        case MonitorState::live: {
            const HostSample latest = c->series().latest();
            if (!latest) return measuring();
            return buildMetrics(*latest);
        }
        case MonitorState::error: {
            const FleetErrorInfo info =
                classifyFleetError(c->lastError(), m_connection.host, int(m_connection.port), c->lastErrorFacts());
            return notice(QStringLiteral("error_outline"), fleetErrorDetail(*texts, info), kit::uiColors().error);
        }
        case MonitorState::paused:
            return notice(QStringLiteral("pause"), texts->fleetStatePaused(), std::nullopt);
    }
    return measuring();
}

QWidget *MonitorView::buildMetrics(const HostMetrics &m) {
    const auto texts = AppLocalizations::of();
    const QLocale locale = monitorLocale(texts->localeName());
    const QString sep = locale.decimalPoint();
    auto *list = new QWidget;
    list->setObjectName(QStringLiteral("monitor-metrics"));
    auto *col = new QVBoxLayout(list);
    col->setContentsMargins(kGap, kGap, kGap, kGap);
    col->setSpacing(kGap);
    bool any = false;

    // 1. Rings.
    auto *grid = new RingGrid(list);
    grid->setObjectName(QStringLiteral("monitor-rings"));
    const auto addRing = [&](std::optional<double> value, const QString &label, std::optional<QString> detail,
                             MetricSeverity severity) {
        if (!finite(value)) return;
        auto *ring = new MetricRing(kRingSize);
        ring->setValue(value);
        ring->setLabel(label);
        ring->setDetail(std::move(detail));
        ring->setSeverity(severity);
        grid->add(ring);
    };
    addRing(m.cpuPercent, texts->metricCpu(), std::nullopt,
            m.cpuPercent ? cpuSeverity(*m.cpuPercent) : MetricSeverity::normal);
    const auto mem = m.memPercent();
    addRing(mem, texts->metricRam(), usageText(m.memUsedKb, m.memTotalKb, sep),
            mem ? memorySeverity(*mem) : MetricSeverity::normal);
    const auto swap = m.swapPercent();
    addRing(swap, texts->monitorSwap(), usageText(m.swapUsedKb, m.swapTotalKb, sep),
            swap ? memorySeverity(*swap) : MetricSeverity::normal);
    const auto disk = m.diskPercent();
    addRing(disk, texts->monitorDisk(), usageText(m.diskUsedKb, m.diskTotalKb, sep),
            disk ? diskSeverity(*disk) : MetricSeverity::normal);
    if (grid->findChildren<MetricRing *>().isEmpty()) {
        delete grid;
    } else {
        col->addWidget(grid);
        any = true;
    }

    // 2. The CPU line over the series.
    if (m_controller) {
        QList<std::optional<double>> cpu;
        bool anyCpu = false;
        for (const HostSample &s : m_controller->series().samples()) {
            std::optional<double> v = s ? s->cpuPercent : std::nullopt;
            if (!finite(v)) v.reset();
            anyCpu = anyCpu || v.has_value();
            cpu << v;
        }
        if (anyCpu) {
            auto *line = new MetricSparkline(56, list);
            line->setObjectName(QStringLiteral("monitor-cpu-line"));
            line->setRange(0, 100);
            line->setValues(cpu);
            col->addWidget(line);
            any = true;
        }
    }

    // 3. Per core.
    if (m.perCorePercent && !m.perCorePercent->isEmpty()) {
        auto *cells = new QWidget;
        cells->setObjectName(QStringLiteral("monitor-per-core"));
        auto *flow = new WrapLayout(12, 10, cells);
        for (int i = 0; i < m.perCorePercent->size(); ++i) {
            const double v = m.perCorePercent->at(i);
            flow->addWidget(new CoreCell(i, v, std::isfinite(v) ? cpuSeverity(v) : MetricSeverity::normal, cells));
        }
        col->addWidget(card(texts->monitorPerCore(), cells, list));
        any = true;
    }

    // 4. Figures.
    auto *figures = new QWidget(list);
    figures->setObjectName(QStringLiteral("monitor-figures"));
    auto *rows = new QVBoxLayout(figures);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(6);
    const auto addFigure = [&](const QString &key, const QString &label, const QString &value,
                               MetricSeverity severity) {
        auto *row = new QHBoxLayout;
        auto *name = new QLabel(label, figures);
        setColour(name, dimmed(0.7));
        auto *shown = kit::plainLabel(value, figures);
        shown->setObjectName(QStringLiteral("monitor-figure-") + key);
        shown->setFont(tabular(shown->font()));
        shown->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        setColour(shown, severityColour(severity));
        row->addWidget(name);
        row->addStretch();
        row->addWidget(shown);
        rows->addLayout(row);
    };
    if (const auto load = loadText(m)) {
        addFigure(QStringLiteral("load"), texts->monitorLoad(), *load, loadSeverity(*m.load1, m.cpuCount.value_or(0)));
    }
    if (m.uptime) {
        addFigure(QStringLiteral("uptime"), texts->monitorUptime(),
                  formatHms(std::chrono::duration_cast<std::chrono::microseconds>(*m.uptime)), MetricSeverity::normal);
    }
    if (const auto net = networkText(m))
        addFigure(QStringLiteral("network"), texts->monitorNetwork(), *net, MetricSeverity::normal);
    if (const auto temp = temperatureText(m, sep)) {
        addFigure(QStringLiteral("temperature"), texts->monitorTemperature(), *temp, MetricSeverity::normal);
    }
    if (const auto battery = batteryText(*texts, m)) {
        addFigure(QStringLiteral("battery"), texts->monitorBattery(), *battery, MetricSeverity::normal);
    }
    if (m.tcpEstablished) {
        addFigure(QStringLiteral("tcp"), texts->monitorTcpEstablished(), QString::number(*m.tcpEstablished),
                  MetricSeverity::normal);
    }
    if (rows->count() > 0) {
        col->addWidget(figures);
        any = true;
    } else {
        delete figures;
    }

    // 5. Logged in: names and terminals come from the host, so they are shown as plain text.
    if (!m.users.isEmpty()) {
        auto *users = new QWidget;
        users->setObjectName(QStringLiteral("monitor-users"));
        auto *ucol = new QVBoxLayout(users);
        ucol->setContentsMargins(0, 0, 0, 0);
        for (const LoggedInUser &u : m.users) {
            auto *row = new QHBoxLayout;
            auto *name = kit::plainLabel(u.name, users);
            name->setObjectName(QStringLiteral("monitor-user"));
            row->addWidget(name, 1);
            if (u.terminal) {
                auto *tty = kit::plainLabel(*u.terminal, users);
                tty->setFont(tabular(tty->font()));
                setColour(tty, dimmed(0.6));
                row->addWidget(tty);
            }
            ucol->addLayout(row);
        }
        col->addWidget(card(texts->monitorLoggedIn(), users, list));
        any = true;
    }

    // 6. Processes, in the sample's order.
    if (!m.processes.isEmpty()) {
        auto *table = new QWidget;
        table->setObjectName(QStringLiteral("monitor-processes"));
        auto *tcol = new QVBoxLayout(table);
        tcol->setContentsMargins(0, 0, 0, 0);
        tcol->setSpacing(4);
        const auto makeRow = [&](QLabel *pid, QLabel *command, QLabel *cpu, QLabel *mem) {
            auto *row = new QHBoxLayout;
            row->setSpacing(0);
            pid->setFixedWidth(60);
            command->setMinimumWidth(20);
            command->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
            cpu->setFixedWidth(52);
            mem->setFixedWidth(52);
            cpu->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            mem->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            row->addWidget(pid);
            row->addWidget(command, 1);
            row->addSpacing(8);
            row->addWidget(cpu);
            row->addWidget(mem);
            tcol->addLayout(row);
        };
        const auto header = [&](const QString &text, const QString &tip) {
            auto *l = new QLabel(text, table);
            l->setToolTip(tip);
            setColour(l, dimmed(0.7));
            return l;
        };
        makeRow(header(texts->processHeaderPid(), texts->processHeaderPidTooltip()),
                header(texts->processHeaderCommand(), texts->processHeaderCommandTooltip()),
                header(texts->processHeaderCpu(), texts->processHeaderCpuTooltip()),
                header(texts->processHeaderMem(), texts->processHeaderMemTooltip()));
        auto *divider = new QFrame(table);
        divider->setFrameShape(QFrame::HLine);
        tcol->addWidget(divider);
        for (const ProcessInfo &p : m.processes) {
            auto *pid = kit::plainLabel(QString::number(p.pid), table);
            setColour(pid, dimmed(0.6));
            auto *command = kit::plainLabel(p.command, table);
            command->setObjectName(QStringLiteral("monitor-process-command"));
            command->setToolTip(kit::plainToolTip(p.command));
            auto *cpu = kit::plainLabel(fixed(p.cpuPercent, 1) + QLatin1Char('%'), table);
            auto *mem = kit::plainLabel(fixed(p.memPercent, 1) + QLatin1Char('%'), table);
            setColour(mem, dimmed(0.6));
            for (QLabel *l : {pid, cpu, mem}) l->setFont(tabular(l->font()));
            makeRow(pid, command, cpu, mem);
        }
        col->addWidget(card(texts->monitorProcesses(), table, list));
        any = true;
    }

    if (!any) {
        delete list;
        return notice(QStringLiteral("help_outline"), texts->monitorNoData(), std::nullopt);
    }
    col->addStretch();
    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("monitor-scroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(list);
    return scroll;
}

QWidget *MonitorView::buildHistory() {
    const auto texts = AppLocalizations::of();
    const QList<MetricsHistorySample> samples = m_services.history->samplesFor(m_connection.id);
    if (samples.isEmpty())
        return notice(QStringLiteral("history_toggle_off"), texts->monitorHistoryEmpty(), std::nullopt);
    const QLocale locale = monitorLocale(texts->localeName());
    const QString first = localTimeText(locale, samples.first().time);
    const QString last = localTimeText(locale, samples.last().time);
    auto *list = new QWidget;
    list->setObjectName(QStringLiteral("monitor-history"));
    auto *col = new QVBoxLayout(list);
    col->setContentsMargins(kGap, kGap, kGap, kGap);
    col->setSpacing(kGap);
    auto *heading = new QLabel(texts->monitorHistoryWindow(), list);
    setColour(heading, kit::uiColors().primary);
    col->addWidget(heading);
    for (const HistoryChart &chart : historyCharts(*texts, samples, QString(locale.decimalPoint()))) {
        auto *box = new QWidget(list);
        box->setObjectName(QStringLiteral("monitor-chart-") + chart.key);
        auto *bcol = new QVBoxLayout(box);
        bcol->setContentsMargins(0, 0, 0, 0);
        bcol->setSpacing(0);
        auto *top = new QHBoxLayout;
        auto *title = new QLabel(chart.title, box);
        setColour(title, dimmed(0.7));
        top->addWidget(title);
        top->addStretch();
        if (chart.peak) {
            auto *peak = new QLabel(*chart.peak, box);
            peak->setObjectName(QStringLiteral("monitor-peak-") + chart.key);
            QFont f = tabular(peak->font());
            f.setPointSizeF(f.pointSizeF() * 0.85);
            peak->setFont(f);
            setColour(peak, dimmed(0.6));
            top->addWidget(peak);
        }
        bcol->addLayout(top);
        bcol->addSpacing(6);
        auto *line = new MetricSparkline(64, box);
        line->setObjectName(historyChartKey(chart.key));
        line->setRange(chart.min, chart.max);
        line->setValues(chart.values);
        bcol->addWidget(line);
        bcol->addSpacing(4);
        auto *times = new QHBoxLayout;
        auto *from = new QLabel(first, box);
        auto *to = new QLabel(last, box);
        for (QLabel *l : {from, to}) setColour(l, dimmed(0.6));
        times->addWidget(from);
        times->addStretch();
        times->addWidget(to);
        bcol->addLayout(times);
        col->addWidget(box);
    }
    auto *gaps = new QLabel(texts->monitorHistoryGaps(), list);
    gaps->setWordWrap(true);
    setColour(gaps, dimmed(0.6));
    col->addWidget(gaps);
    col->addStretch();
    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(list);
    return scroll;
}

// --- alert log ----------------------------------------------------------------------------------

namespace {

void fillAlertLog(QWidget *content, MetricsAlerts &alerts) {
    const auto texts = AppLocalizations::of();
    delete content->layout();
    for (QWidget *w : content->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        w->hide();
        w->deleteLater();
    }
    auto *col = new QVBoxLayout(content);
    col->setContentsMargins(16, 8, 16, 16);
    auto *header = new QHBoxLayout;
    auto *title = new QLabel(texts->monitorAlertsTitle(), content);
    QFont f = title->font();
    f.setWeight(QFont::DemiBold);
    f.setPointSizeF(f.pointSizeF() * 1.1);
    title->setFont(f);
    header->addWidget(title);
    header->addStretch();
    const QList<MetricAlert> recent = alerts.recent();
    if (!recent.isEmpty()) {
        auto *clear = new QPushButton(texts->monitorAlertsClear(), content);
        clear->setObjectName(QStringLiteral("monitor-alerts-clear"));
        clear->setFlat(true);
        QObject::connect(clear, &QPushButton::clicked, content, [content, &alerts] {
            alerts.clearRecord();
            QTimer::singleShot(0, content, [content, &alerts] { fillAlertLog(content, alerts); });
        });
        header->addWidget(clear);
    }
    col->addLayout(header);
    if (recent.isEmpty()) {
        auto *empty = new QLabel(texts->monitorAlertsEmpty(), content);
        empty->setObjectName(QStringLiteral("monitor-alerts-empty"));
        setColour(empty, dimmed(0.7));
        col->addWidget(empty);
        col->addStretch();
        return;
    }
    auto *rows = new QWidget;
    rows->setObjectName(QStringLiteral("monitor-alerts-list"));
    auto *rcol = new QVBoxLayout(rows);
    rcol->setContentsMargins(0, 0, 0, 0);
    for (const MetricAlert &a : recent) {
        auto *row = new QWidget(rows);
        row->setObjectName(QStringLiteral("monitor-alert-row"));
        auto *h = new QHBoxLayout(row);
        h->setContentsMargins(0, 4, 0, 4);
        h->addWidget(iconLabel(QStringLiteral("warning"), 18, kit::uiColors().error, row));
        auto *lines = new QVBoxLayout;
        lines->setSpacing(0);
        // The host name is the user's text: shown as it is.
        auto *t = kit::plainLabel(a.hostName + QStringLiteral(" · ") + alertMetricLabel(*texts, a.metric), row);
        t->setObjectName(QStringLiteral("monitor-alert-title"));
        auto *s = new QLabel(
            texts->monitorAlertEntry(formatAlertValue(a.metric, a.value), formatAlertValue(a.metric, a.threshold)),
            row);
        s->setObjectName(QStringLiteral("monitor-alert-subtitle"));
        setColour(s, dimmed(0.7));
        lines->addWidget(t);
        lines->addWidget(s);
        h->addLayout(lines, 1);
        const QDateTime at = QDateTime::fromMSecsSinceEpoch(a.at.millisecondsSinceEpoch()).toLocalTime();
        h->addWidget(new QLabel(QLocale().toString(at.time(), QStringLiteral("HH:mm")), row));
        rcol->addWidget(row);
    }
    rcol->addStretch();
    auto *scroll = new QScrollArea(content);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setWidget(rows);
    col->addWidget(scroll, 1);
}

}  // namespace

QCoro::Task<void> showMetricAlertsLog(QWidget *context, MetricsAlerts &alerts) {
    kit::AdaptiveSheetOptions options;
    options.isDesktop = false;
    options.isScrollControlled = true;
    auto showing = kit::showAdaptiveSheetOrDialog(
        context,
        [&alerts](kit::ModalDialog *dialog) {
            auto *content = new QWidget(dialog);
            content->setObjectName(QStringLiteral("monitor-alerts-log"));
            content->setMinimumHeight(240);
            fillAlertLog(content, alerts);
            return content;
        },
        options);
    co_await std::move(showing);
}

}  // namespace qo
