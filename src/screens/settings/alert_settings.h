#pragma once

// The monitor-alerts section of the settings: the switch for alerts, one row per metric with its
// threshold (a tap opens the threshold dialog), the recent alerts, restoring the default thresholds
// (with Undo in its message) and clearing the stored history of every server (after a confirmation).
// The rows read AppState's settings and follow its changes; thresholds are stored through
// AppState::updateSettings.

#include "models/records/alert_metric.h"
#include "models/records/app_settings.h"

#include <QHash>
#include <QWidget>

#include <optional>

namespace QCoro {
template <typename T>
class Task;
}

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace qo {

class AppState;
class MetricsAlerts;
class MetricsHistoryStore;

// The threshold a text stands for ("95,5" → 95.5), or none: not a number, not finite, 0 or below, or
// above 100 for every metric but load.
std::optional<double> parseThreshold(AlertMetric metric, const QString &text);
// What the field starts with: "2.00" for load, "90" or "92.5" for the others.
QString thresholdText(AlertMetric metric, double value);
// The row's value: formatAlertValue of the threshold, or "No warning".
QString thresholdRowText(AlertMetric metric, std::optional<double> threshold);

// The dialog's answer: the new threshold, none meaning "no warning".
struct ThresholdChoice {
    std::optional<double> value;
};

class ThresholdDialogContent : public QWidget {
    Q_OBJECT
public:
    ThresholdDialogContent(AlertMetric metric, std::optional<double> threshold, QWidget *parent = nullptr);
    QLineEdit *field() const { return m_field; }
    QPushButton *saveButton() const { return m_save; }
    QPushButton *cancelButton() const { return m_cancel; }
    // The choice Save gives for the text now; none while Save is disabled.
    std::optional<ThresholdChoice> choice() const;

Q_SIGNALS:
    void chosen();
    void cancelled();

private:
    void update();

    AlertMetric m_metric;
    QLineEdit *m_field;
    QPushButton *m_save;
    QPushButton *m_cancel;
};

// Shows the dialog; none when it was closed without a choice.
QCoro::Task<std::optional<ThresholdChoice>> askThreshold(QWidget *context, AlertMetric metric,
                                                         std::optional<double> threshold);

class AlertSettingsSection : public QWidget {
    Q_OBJECT
public:
    AlertSettingsSection(AppState &app, MetricsAlerts *alerts, MetricsHistoryStore *history, QWidget *parent = nullptr);

    QCheckBox *enabledSwitch() const { return m_enabled; }
    QWidget *metricRow(AlertMetric metric) const { return m_rows.value(int(metric)); }
    QLabel *metricValue(AlertMetric metric) const { return m_values.value(int(metric)); }

    QCoro::Task<void> editThreshold(AlertMetric metric);
    void restoreDefaults();
    QCoro::Task<void> confirmClearHistory();

private:
    void refresh();
    void store(MetricAlertThresholds thresholds);

    AppState &m_app;
    MetricsAlerts *m_alerts;
    MetricsHistoryStore *m_history;
    QCheckBox *m_enabled;
    QHash<int, QWidget *> m_rows;
    QHash<int, QLabel *> m_values;
};

}  // namespace qo
