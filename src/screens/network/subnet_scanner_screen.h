#pragma once

// The subnet scanner: a target (one address, a CIDR block, a range), Start / Stop, progress
// (done / total · alive) and one card per live host in arrival order; each card's button opens the
// MAC vendor screen for that address. A bad target shows its message and keeps the last results;
// Stop keeps what was found; leaving the screen stops the scan.

// moc cannot parse the concepts these bring in; it needs none of their types.
#ifndef Q_MOC_RUN
#include "core/observable.h"
#include "services/network_tools/subnet_scanner.h"
#endif

#include <QFrame>
#include <QList>
#include <QWidget>

#include <optional>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace qo {

// The card of one live host.
class SubnetScanResultTile : public QFrame {
    Q_OBJECT
public:
    explicit SubnetScanResultTile(const SubnetScanResult &result, QWidget *parent = nullptr);
};

class SubnetScannerScreen : public QWidget {
    Q_OBJECT
public:
    // `probes` replaces the scanner's sockets (tests); none: the real ones.
    explicit SubnetScannerScreen(QWidget *parent = nullptr, SubnetScanProbes probes = {});
    ~SubnetScannerScreen() override;

    QLineEdit *targetInput() const { return m_target; }
    QPushButton *startStopButton() const { return m_button; }
    bool isScanning() const { return m_subscription.isActive(); }
    const QList<SubnetScanResult> &results() const { return m_results; }
    const std::optional<SubnetScanProgress> &progress() const { return m_progress; }
    const QString &error() const { return m_error; }

    void start();
    void stop();

private:
    void rebuild();

    SubnetScanProbes m_probes;
    QLineEdit *m_target = nullptr;
    QPushButton *m_button = nullptr;
    QVBoxLayout *m_body = nullptr;
    Subscription m_subscription;
    QList<SubnetScanResult> m_results;
    std::optional<SubnetScanProgress> m_progress;
    QString m_error;
};

}  // namespace qo
