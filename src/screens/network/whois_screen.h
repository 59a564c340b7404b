#pragma once

// The whois tool: a domain or an address, Lookup, and the root server's answer followed by the
// referred server's (or a note that it could not be reached) as one selectable text, with a copy
// action in the title bar. Enter in the field starts a lookup even while one runs; each one shows
// its result when it ends.
//
// Opened from the tool shelf (no text) or from a terminal selection (initialQuery, and autoStart to
// run once after the first frame).

#include "services/network_tools/whois_client.h"

#include <QWidget>

#include <qcoro/qcorotask.h>

#include <optional>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QToolButton;

namespace qo {

class AppState;

class WhoisScreen : public QWidget {
    Q_OBJECT
public:
    explicit WhoisScreen(AppState &app, QWidget *parent = nullptr, const QString &initialQuery = {},
                         bool autoStart = false);

    // The root server, port and clock; tests point them at their own servers.
    void setWhoisOptions(const WhoisOptions &options) { m_options = options; }

    QCoro::Task<void> lookup();
    void copy();

    bool isBusy() const { return m_running > 0; }
    QString errorText() const { return m_errorText; }
    const std::optional<WhoisResponse> &response() const { return m_response; }
    QLineEdit *queryField() const { return m_query; }
    QPushButton *lookupButton() const { return m_lookup; }
    QToolButton *copyAction() const { return m_copy; }
    QPlainTextEdit *responseView() const { return m_view; }

private:
    void rebuild();

    WhoisOptions m_options;
    int m_running = 0;
    std::optional<WhoisResponse> m_response;
    QString m_errorText;
    QLineEdit *m_query = nullptr;
    QPushButton *m_lookup = nullptr;
    QToolButton *m_copy = nullptr;
    QWidget *m_errorBox = nullptr;
    QLabel *m_errorLabel = nullptr;
    QPlainTextEdit *m_view = nullptr;
};

}  // namespace qo
