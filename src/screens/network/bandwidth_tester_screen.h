#pragma once

// The download speed test screen: a server from the list of public test files or a custom URL,
// Start / Stop, and the current, average and peak rates with the bytes and time so far. Stop keeps
// the last 200 ms sample; leaving the screen stops the test.

// moc cannot parse the concepts these bring in; it needs none of their types.
#ifndef Q_MOC_RUN
#include "core/clock.h"
#include "core/observable.h"
#include "services/network_tools/bandwidth_tester.h"
#endif

#include <QList>
#include <QWidget>

#include <optional>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace qo {

class FormField;

class BandwidthTesterScreen : public QWidget {
    Q_OBJECT
public:
    struct Preset {
        QString label;
        QString url;
    };
    static const QList<Preset> &presets();

    explicit BandwidthTesterScreen(QWidget *parent = nullptr, Clock &clock = Clock::system());
    ~BandwidthTesterScreen() override;

    QComboBox *serverBox() const { return m_server; }
    QCheckBox *customCheck() const { return m_useCustom; }
    QLineEdit *customField() const { return m_custom; }
    QPushButton *startStopButton() const { return m_button; }
    bool isRunning() const { return m_subscription.isActive(); }
    const std::optional<BandwidthSample> &last() const { return m_last; }
    double peakMbps() const { return m_peak; }
    const QString &error() const { return m_error; }

    void start();
    void stop();

private:
    void rebuild();

    Clock &m_clock;
    QComboBox *m_server = nullptr;
    QCheckBox *m_useCustom = nullptr;
    QLineEdit *m_custom = nullptr;
    FormField *m_customField = nullptr;
    QPushButton *m_button = nullptr;
    QVBoxLayout *m_result = nullptr;
    Subscription m_subscription;
    std::optional<BandwidthSample> m_last;
    double m_peak = 0;
    QString m_error;
};

}  // namespace qo
