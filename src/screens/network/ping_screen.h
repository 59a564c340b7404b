#pragma once

// The TCP ping tool: a host and a port, Start and Stop, the running statistics (min, average, max,
// loss) and one row per probe, newest at the bottom. The statistics are kept as samples arrive and
// the list is a model whose view lays out only the rows in sight, so a run of a day stays as light
// as a run of a minute.
//
// Opened from the tool shelf (no text) or from a terminal selection (initialHost, and autoStart to
// start on port 443 after the first frame).

#include "services/network_tools/tcp_ping.h"

#include <QAbstractListModel>
#include <QWidget>

#include <memory>
#include <vector>

class QLabel;
class QLineEdit;
class QListView;
class QPushButton;

namespace qo {

class AppState;

namespace kit {
class ChipRow;
}

// The samples of one run, in arrival order.
class PingSampleModel : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    void append(const TcpPingSample &sample);
    void clear();
    const TcpPingSample &at(int row) const { return m_samples[static_cast<size_t>(row)]; }

private:
    std::vector<TcpPingSample> m_samples;
};

class PingScreen : public QWidget {
    Q_OBJECT
public:
    explicit PingScreen(AppState &app, QWidget *parent = nullptr, const QString &initialHost = {},
                        bool autoStart = false);
    ~PingScreen() override;

    // The clock of the probes' timer and time-outs; tests pass a fake one.
    void setClock(Clock &clock) { m_clock = &clock; }

    void start();
    void stop();
    void setPortPreset(int port);

    bool isRunning() const { return m_run != nullptr; }
    QString errorText() const { return m_errorText; }
    TcpPingStats stats() const { return m_stats.stats(); }
    PingSampleModel *samples() const { return m_model; }
    QLineEdit *hostField() const { return m_host; }
    QLineEdit *portField() const { return m_port; }
    QPushButton *startButton() const { return m_button; }
    QListView *sampleList() const { return m_list; }

private:
    void rebuild();
    void setError(const QString &text);
    void onSample(const TcpPingSample &sample);

    Clock *m_clock = &Clock::system();
    std::unique_ptr<TcpPingRun> m_run;
    TcpPingRunningStats m_stats;
    PingSampleModel *m_model = nullptr;
    QLineEdit *m_host = nullptr;
    QLineEdit *m_port = nullptr;
    kit::ChipRow *m_presets = nullptr;
    QPushButton *m_button = nullptr;
    QWidget *m_errorBox = nullptr;
    QLabel *m_errorLabel = nullptr;
    QWidget *m_statsRow = nullptr;
    QLabel *m_min = nullptr;
    QLabel *m_avg = nullptr;
    QLabel *m_max = nullptr;
    QLabel *m_loss = nullptr;
    QListView *m_list = nullptr;
    QString m_errorText;
};

}  // namespace qo
