#pragma once

// Ties the program's lifecycle to AppState for the main window:
//   - back in the foreground: re-uploads changed tracked files (AppState allows one such run every
//     10 s) without opening sessions for them;
//   - on every language change, and once at the start: hands the terminal status texts of the new
//     language to AppState, so reconnect and status lines follow the language;
//   - a hidden or minimised window sends the fleet to the background, its return brings it back;
//   - when the window is asked to close: quits at once unless a session is connected; with a
//     connected one it asks first, and Cancel (or dismissing the question) keeps everything open.
//
// Create it once the window exists; it watches the window's close requests until it goes away.
// Nothing thrown in these paths reaches Qt's event loop.

#include <qcoro/qcorotask.h>

#include "widgets/kit/confirm_dialog.h"

#include <QObject>
#include <QPointer>

#include <functional>


class QWidget;

namespace qo {

class AppState;
class LocaleController;
class ServiceRegistry;

class LifecycleHooks : public QObject {
    Q_OBJECT
public:
    // Answers whether to quit anyway; the default asks with a modal question over the window.
    using ExitConfirmation = std::function<QCoro::Task<bool>()>;

    LifecycleHooks(QWidget &window, ServiceRegistry &registry, LocaleController &locale, QObject *parent = nullptr);
    ~LifecycleHooks() override;

    void setExitConfirmation(ExitConfirmation confirmation) { m_confirmation = std::move(confirmation); }
    // The question while it is shown (the kit's confirmation dialog; none otherwise).
    QDialog *exitQuestion() const { return m_question; }

    // Whether quitting now needs the user's confirmation: some session is connected.
    bool hasLiveSessions() const;

    void onApplicationStateChanged(Qt::ApplicationState state);
    // The main window was shown or restored (true), hidden or minimised (false); tells the fleet.
    void onWindowShown(bool shown);
    void onLanguageChanged();

Q_SIGNALS:
    // An exit request was answered: true when the program goes on to quit.
    void exitAnswered(bool quit);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    AppState &appState() const;
    void startExitRequest();
    QCoro::Task<void> askThroughConfirmation();
    // The modal question over the window: Quit (the default) or Cancel.
    void askWithQuestion();
    void finishExitRequest(bool quit);

    QPointer<QWidget> m_window;
    ServiceRegistry &m_registry;
    LocaleController &m_locale;
    ExitConfirmation m_confirmation;
    QPointer<kit::ConfirmDialog> m_question;
    bool m_asking = false;
    bool m_exitConfirmed = false;
    bool m_disposing = false;
    bool m_windowShown = true;
};

}  // namespace qo
