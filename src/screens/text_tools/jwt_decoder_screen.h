#pragma once

// The JWT decoder: a token pasted or typed (with or without "Bearer ", broken over lines) shown as
// its status, its time claims as dates, its header and claims as indented JSON and its signature as
// written. Nothing is verified or decrypted, and the screen says so. The status and the dates are
// read against the clock each time the token changes.

#include <QWidget>

#include <qcoro/qcorotask.h>

#include <optional>

class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;

namespace qo {

class Clock;

class JwtDecoderScreen : public QWidget {
    Q_OBJECT
public:
    explicit JwtDecoderScreen(std::optional<QString> initialToken = std::nullopt, QWidget *parent = nullptr);
    JwtDecoderScreen(std::optional<QString> initialToken, Clock &clock, QWidget *parent = nullptr);

    QPlainTextEdit *input() const { return m_input; }
    QCoro::Task<void> paste();

private:
    void rebuild();

    Clock &m_clock;
    QPlainTextEdit *m_input = nullptr;
    QPushButton *m_clear = nullptr;
    QVBoxLayout *m_body = nullptr;
};

}  // namespace qo
