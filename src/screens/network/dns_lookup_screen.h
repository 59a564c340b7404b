#pragma once

// The DNS lookup tool: a name (or, for PTR, an IPv4 address that becomes its reverse name), one of
// the eight record types and a resolver (a preset or an address of the user's), then the records of
// the answer with their TTLs, each with a copy button. One lookup at a time from the button; a
// lookup that ends after the screen was closed changes nothing.
//
// Opened from the tool shelf (no text) or from a terminal selection (initialHost, and autoStart to
// run once after the first frame).

#include "services/network_tools/dns_client.h"

#include <QWidget>

#include <qcoro/qcorotask.h>

#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace qo {

class AppState;

class DnsLookupScreen : public QWidget {
    Q_OBJECT
public:
    explicit DnsLookupScreen(AppState &app, QWidget *parent = nullptr, const QString &initialHost = {},
                             bool autoStart = false);

    // The exchange's seams (the resolver's port, the clock); tests point them at their own resolver.
    void setQueryOptions(const DnsQueryOptions &options) { m_options = options; }

    // Runs one lookup as the button does; completes when its result is shown.
    QCoro::Task<void> lookup();

    bool isBusy() const { return m_busy; }
    const std::optional<QList<DnsRecord>> &results() const { return m_results; }
    const std::optional<QString> &lastQueriedName() const { return m_lastQueried; }
    QString errorText() const { return m_errorText; }
    QLineEdit *nameField() const { return m_name; }
    QComboBox *typeBox() const { return m_type; }
    QComboBox *serverBox() const { return m_server; }
    QCheckBox *customServerBox() const { return m_custom; }
    QLineEdit *serverField() const { return m_serverIp; }
    QPushButton *lookupButton() const { return m_lookup; }

private:
    void rebuild();
    void setError(const QString &text);

    DnsQueryOptions m_options;
    QLineEdit *m_name = nullptr;
    QComboBox *m_type = nullptr;
    QComboBox *m_server = nullptr;
    QCheckBox *m_custom = nullptr;
    QWidget *m_serverIpField = nullptr;
    QLineEdit *m_serverIp = nullptr;
    QPushButton *m_lookup = nullptr;
    QWidget *m_errorBox = nullptr;
    QLabel *m_errorLabel = nullptr;
    QVBoxLayout *m_resultsLayout = nullptr;
    bool m_busy = false;
    std::optional<QList<DnsRecord>> m_results;
    std::optional<QString> m_lastQueried;
    QString m_errorText;
};

}  // namespace qo
