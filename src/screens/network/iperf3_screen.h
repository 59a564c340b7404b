#pragma once

// The iperf3 tool: a server, port, duration, protocol, direction, streams, window and (for UDP)
// target bitrate, Start and Stop, and a result card with the current or final rates. Nothing is
// kept: every field starts from its default when the screen opens. Closing the screen stops a test.

#include "services/network_tools/iperf3_client.h"

#include <QWidget>

#include <memory>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace qo {

class AppState;

namespace kit {
class ChipRow;
}

class Iperf3Screen : public QWidget {
    Q_OBJECT
public:
    explicit Iperf3Screen(AppState &app, QWidget *parent = nullptr);
    ~Iperf3Screen() override;

    // The client's seams (clock, random source); tests set their own.
    void setClientOptions(const Iperf3Options &options) { m_clientOptions = options; }

    void start();
    void stop();

    bool isRunning() const { return m_client != nullptr; }
    QString errorText() const { return m_error; }
    const std::optional<Iperf3Sample> &lastSample() const { return m_lastSample; }
    // The configuration of the test that runs (or ran last).
    const std::optional<Iperf3Config> &lastConfig() const { return m_lastConfig; }
    double peakUpMbps() const { return m_peakUp; }
    double peakDownMbps() const { return m_peakDown; }
    QLineEdit *hostField() const { return m_host; }
    QLineEdit *portField() const { return m_port; }
    QComboBox *durationBox() const { return m_duration; }
    kit::ChipRow *protocolChoice() const { return m_protocol; }
    kit::ChipRow *directionChoice() const { return m_direction; }
    QComboBox *parallelBox() const { return m_parallel; }
    QComboBox *windowBox() const { return m_window; }
    QComboBox *bitrateBox() const { return m_bitrate; }
    QPushButton *startButton() const { return m_button; }

    static QString formatBytes(qint64 n);
    static QString formatBitrateLabel(qint64 bitsPerSecond);
    static QString formatWindowLabel(qint64 bytes);
    static double mbpsFromTotal(qint64 bytes, std::chrono::microseconds elapsed);

    // Shows a sample as if the running test had delivered it (the screenshots use it).
    void showSample(const Iperf3Sample &sample);

private:
    void rebuild();
    void rebuildCard();
    Iperf3Protocol protocol() const;
    Iperf3Direction direction() const;

    Iperf3Options m_clientOptions;
    std::unique_ptr<Iperf3Client> m_client;
    std::optional<Iperf3Sample> m_lastSample;
    std::optional<Iperf3Config> m_lastConfig;
    double m_peakUp = 0;
    double m_peakDown = 0;
    QString m_error;

    QLineEdit *m_host = nullptr;
    QLineEdit *m_port = nullptr;
    QComboBox *m_duration = nullptr;
    kit::ChipRow *m_protocol = nullptr;
    kit::ChipRow *m_direction = nullptr;
    QComboBox *m_parallel = nullptr;
    QComboBox *m_window = nullptr;
    QWidget *m_bitrateField = nullptr;
    QComboBox *m_bitrate = nullptr;
    QWidget *m_errorBox = nullptr;
    QLabel *m_errorLabel = nullptr;
    QWidget *m_card = nullptr;
    QVBoxLayout *m_cardLayout = nullptr;
    QPushButton *m_button = nullptr;
};

}  // namespace qo
