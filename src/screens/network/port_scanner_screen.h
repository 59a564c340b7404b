#pragma once

// The port scanner tool: a host, the 30 common ports or a list of the user's own ("22, 80-90"),
// Start and Stop, a progress bar with "done/total · N open", and one row per open port in the order
// found. Stop keeps what was found.
//
// Opened from the tool shelf or from a terminal selection (initialHost); it never starts by itself.

#include "services/network_tools/port_scanner.h"

#include <QWidget>

#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;

namespace qo {

class AppState;

namespace kit {
class ChipRow;
}

class PortScannerScreen : public QWidget {
    Q_OBJECT
public:
    explicit PortScannerScreen(AppState &app, QWidget *parent = nullptr, const QString &initialHost = {});
    ~PortScannerScreen() override;

    void setScanOptions(const PortScanOptions &options) { m_options = options; }

    void start();
    void stop();
    void setCustomPreset(bool custom);

    bool isRunning() const { return m_run != nullptr; }
    QString errorText() const { return m_errorText; }
    const QList<OpenPort> &openPorts() const { return m_found; }
    const std::optional<PortScanProgress> &progress() const { return m_progress; }
    QLineEdit *hostField() const { return m_host; }
    QLineEdit *portsField() const { return m_ports; }
    QPushButton *startButton() const { return m_button; }
    QListWidget *openList() const { return m_list; }

private:
    void rebuild();
    void onEvent(const PortScanEvent &event);
    void addRow(const OpenPort &port);

    PortScanOptions m_options;
    std::unique_ptr<PortScanRun> m_run;
    QList<OpenPort> m_found;
    std::optional<PortScanProgress> m_progress;
    QString m_errorText;
    bool m_custom = false;
    QLineEdit *m_host = nullptr;
    kit::ChipRow *m_preset = nullptr;
    QWidget *m_portsField = nullptr;
    QLineEdit *m_ports = nullptr;
    QPushButton *m_button = nullptr;
    QLabel *m_error = nullptr;
    QProgressBar *m_bar = nullptr;
    QLabel *m_progressLine = nullptr;
    QListWidget *m_list = nullptr;
};

}  // namespace qo
