#pragma once

// The HTTP tester screen: method, URL, header lines ("Name: Value"), a body for the methods that
// send one, Send; then the status banner (green only for 2xx; a 3xx is shown, never followed),
// the time to the head and the size, the response headers (collapsed) and the body with a copy
// button.

#include "core/clock.h"
#include "services/network_tools/http_tester.h"

#include <QWidget>

#include <optional>

class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;

namespace qo {

class FormField;

class HttpTesterScreen : public QWidget {
    Q_OBJECT
public:
    explicit HttpTesterScreen(QWidget *parent = nullptr, Clock &clock = Clock::system());

    QComboBox *methodBox() const { return m_method; }
    QLineEdit *urlField() const { return m_url; }
    QPlainTextEdit *headersField() const { return m_headers; }
    QPlainTextEdit *bodyField() const { return m_body; }
    QPushButton *sendButton() const { return m_send; }
    bool isBusy() const { return m_busy; }
    const std::optional<HttpTesterResponse> &response() const { return m_response; }
    const QString &error() const { return m_error; }

    QCoro::Task<void> send();

private:
    void rebuild();

    Clock &m_clock;
    QComboBox *m_method = nullptr;
    QLineEdit *m_url = nullptr;
    QPlainTextEdit *m_headers = nullptr;
    QPlainTextEdit *m_body = nullptr;
    FormField *m_bodyField = nullptr;
    QPushButton *m_send = nullptr;
    QVBoxLayout *m_result = nullptr;
    bool m_busy = false;
    bool m_headersOpen = false;
    std::optional<HttpTesterResponse> m_response;
    QString m_error;
};

}  // namespace qo
