#pragma once

// The transient message at the bottom of a window: one line of text, an optional action button and
// a duration, after which it goes. A window shows one toast at a time: a new one replaces the one
// shown. Clicking the action runs it and closes the toast.
//
//   kit::Toast::show(this, texts->copied());                                      // 4 s
//   kit::Toast::show(this, texts->deleted(), {.label = texts->undo(), .run = [=] { restore(); }},
//                    std::chrono::seconds(6));
//
// The toast lays itself over the window's bottom edge and follows its width; it takes no focus.

#include <QString>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>

class QLabel;
class QPushButton;

namespace qo {
class Clock;
class Timer;
}  // namespace qo

namespace qo::kit {

struct ToastAction {
    QString label;
    std::function<void()> run;
};

inline constexpr std::chrono::milliseconds kToastDefaultDuration{4000};

class Toast : public QWidget {
    Q_OBJECT
public:
    // Shows a toast in the window of `anyWidget`, replacing the one shown there. The clock's timers
    // end it (a test passes a fake clock). Returns the toast, owned by the window.
    static Toast *show(QWidget *anyWidget, const QString &text, ToastAction action = {},
                       std::chrono::milliseconds duration = kToastDefaultDuration, Clock *clock = nullptr);
    // The toast shown in that widget's window now, or none.
    static Toast *current(QWidget *anyWidget);

    ~Toast() override;

    QString text() const;
    // A failure's message stands on the error colour.
    void setError(bool error);
    bool isError() const { return m_error; }
    // The action's button, or none without an action.
    QPushButton *actionButton() const { return m_button; }

    // Closes the toast now.
    void dismiss();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    Toast(QWidget *window, const QString &text, ToastAction action);
    void place();

    QLabel *m_label;
    QPushButton *m_button = nullptr;
    std::function<void()> m_run;
    std::unique_ptr<Timer> m_timer;
    bool m_error = false;
};

}  // namespace qo::kit
