#pragma once

// One host's metrics as a MonitorController collects them: rings for CPU, memory, swap and disk, the
// recent CPU line, per-core bars, a list of figures, the logged-in users and the busiest processes;
// a Live/History switch when a history store is there, and a banner while an alert of the host is
// firing (tapping it opens the alert log).
//
// Two callers build it: the terminal screen's monitor side panel (embedded, no title of its own,
// with the panel's own controller) and the full-page monitor of a fleet host (with the fleet host's
// controller). The view only reads the controller, never starts or stops it, and rebuilds its body
// on every change the controller reports; the mode starts at live for every new view.
//
// The formatting rules are plain functions below, so that a test can check "1.50 / 2.00 GB" or
// "45,5 °C" without a widget.

#include "models/monitor/host_metrics.h"
#include "models/records/ssh_connection.h"
#include "services/monitor/metrics_history_store.h"

#include <QList>
#include <QLocale>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

namespace QCoro {
template <typename T>
class Task;
}

class QLabel;
class QVBoxLayout;

namespace qo {

class AppLocalizations;
class MetricsAlerts;
class MonitorController;

enum class MonitorMode { live, history };

// The two optional services the view reads; either may be absent.
struct MonitorServices {
    MetricsHistoryStore *history = nullptr;
    MetricsAlerts *alerts = nullptr;
    // The ones registered in the service registry above `context`; none without a registry.
    static MonitorServices of(const QObject *context);
};

// The locale the figures are written in: the catalogue's language as it is, else "en".
QLocale monitorLocale(const QString &languageCode);
// Every "." of a formatted number replaced by the decimal separator.
QString withDecimalSeparator(QString text, const QString &separator);

// The ring grid: columns floor((w + 16) / 166), at least 1 and at most the number of rings; each cell
// floor((w − (columns − 1) × 16) / columns) wide.
int ringGridColumns(double width, int rings);
int ringCellWidth(double width, int columns);

// "1.50 / 2.00 GB" from KiB, or none unless both are known and the total is above 0.
std::optional<QString> usageText(std::optional<qint64> usedKb, std::optional<qint64> totalKb, const QString &separator);
// The figures rows; none when the sample lacks the value.
std::optional<QString> loadText(const HostMetrics &m);
std::optional<QString> networkText(const HostMetrics &m);
std::optional<QString> temperatureText(const HostMetrics &m, const QString &separator);
std::optional<QString> batteryText(const AppLocalizations &l, const HostMetrics &m);

// One slot per minute from the first stored minute to the last; a minute without a sample is empty.
QList<std::optional<MetricsHistorySample>> historyMinuteGrid(const QList<MetricsHistorySample> &samples);

struct HistoryChart {
    QString key;  // "cpu", "mem", …
    QString title;
    QList<std::optional<double>> values;
    std::optional<double> min;
    std::optional<double> max;
    // "peak 1.50 MB/s" for the charts that have one.
    std::optional<QString> peak;
};
// The charts with at least one finite value, in their fixed order.
QList<HistoryChart> historyCharts(const AppLocalizations &l, const QList<MetricsHistorySample> &samples,
                                  const QString &separator);

class MonitorView : public QWidget {
    Q_OBJECT
public:
    MonitorView(MonitorController &controller, SSHConnection connection, bool embedded, MonitorServices services,
                QWidget *parent = nullptr);

    // "monitor-history-" + the chart key: the name of a history chart's line.
    static QString historyChartKey(const QString &chartKey);

    MonitorMode mode() const { return m_mode; }
    void setMode(MonitorMode mode);
    bool isEmbedded() const { return m_embedded; }
    const SSHConnection &connection() const { return m_connection; }
    // The body as built last; replaced at every rebuild.
    QWidget *body() const { return m_body; }
    int rebuildCount() const { return m_rebuilds; }
    // Opens the alert log as the banner does.
    void openAlertLog();

    // Rebuilds the body now (the controller's notifications do it on their own).
    void rebuild();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *buildLive();
    QWidget *buildMetrics(const HostMetrics &m);
    QWidget *buildHistory();
    QWidget *notice(const QString &iconName, const QString &text, std::optional<QColor> colour);

    QPointer<MonitorController> m_controller;
    SSHConnection m_connection;
    bool m_embedded;
    MonitorServices m_services;
    MonitorMode m_mode = MonitorMode::live;
    QVBoxLayout *m_column;
    QWidget *m_body = nullptr;
    int m_rebuilds = 0;
    int m_builtForWidth = -1;
};

// The alert log as a sheet over the context: "Recent alerts", a row per alert (newest first) and
// "Clear log". Completes when the sheet is closed.
QCoro::Task<void> showMetricAlertsLog(QWidget *context, MetricsAlerts &alerts);

}  // namespace qo
