#pragma once

// The TLS inspector screen: host and port (letters or nothing in the port mean 443), Inspect, then
// the certificate's expiry banner (fewer than 30 days: a warning; expired: an error), its names,
// validity, days left, fingerprints and size, and a copy-all button. With a host handed in and
// autoStart, the inspection runs once right after the first frame.

#include "core/clock.h"
#include "services/network_tools/tls_inspector.h"

#include <QWidget>

#include <optional>

class QLineEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace qo {

class TlsInspectorScreen : public QWidget {
    Q_OBJECT
public:
    explicit TlsInspectorScreen(const QString &initialHost = {}, bool autoStart = false, QWidget *parent = nullptr,
                                Clock &clock = Clock::system());

    QLineEdit *hostField() const { return m_host; }
    QLineEdit *portField() const { return m_port; }
    QPushButton *inspectButton() const { return m_inspect; }
    bool isBusy() const { return m_busy; }
    const std::optional<TlsCertInfo> &info() const { return m_info; }
    const QString &error() const { return m_error; }

    QCoro::Task<void> inspect();
    // The port field as a decimal number, or 443 when it is not one.
    static qint64 portFromText(const QString &text);
    // The summary on the clipboard (only while a result is shown).
    void copyAll();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void rebuild();

    Clock &m_clock;
    bool m_autoStart;
    bool m_autoStarted = false;
    QLineEdit *m_host = nullptr;
    QLineEdit *m_port = nullptr;
    QPushButton *m_inspect = nullptr;
    QToolButton *m_copy = nullptr;
    QVBoxLayout *m_body = nullptr;
    bool m_busy = false;
    std::optional<TlsCertInfo> m_info;
    QString m_error;
};

}  // namespace qo
