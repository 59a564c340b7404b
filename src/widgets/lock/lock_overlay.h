#pragma once

// Puts the lock screen over everything while the app is locked. The overlay holds its content (the
// window's pages) and, while `LockController` says locked, the lock screen on top of it, filling the
// window. A Qt widget on top does not by itself keep the keyboard from what lies under it, so while
// locked the overlay also watches the whole application: every key, shortcut, pointer and wheel event
// meant for anything outside the lock screen is swallowed, the focus is pulled back to the lock
// screen, and dialogs that were open when the lock came are hidden until the unlock. The sessions
// underneath keep running.

#include <QList>
#include <QPointer>
#include <QWidget>

namespace qo {

class BiometricService;
class LockController;
class LockScreen;

class LockOverlay : public QWidget {
    Q_OBJECT
public:
    LockOverlay(LockController *controller, BiometricService *biometric, QWidget *parent = nullptr);
    ~LockOverlay() override;

    // The content under the lock (the overlay takes it over).
    void setContent(QWidget *content);
    QWidget *content() const { return m_content; }
    LockScreen *lockScreen() const { return m_lockScreen; }

    bool eventFilter(QObject *watched, QEvent *event) override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void apply();
    void engage();
    void release();
    bool belongsToLockScreen(const QObject *object) const;
    // Hides a dialog or tool window until the unlock; false for anything else.
    bool putAway(QWidget *top);

    QPointer<LockController> m_controller;
    QPointer<QWidget> m_content;
    LockScreen *m_lockScreen;
    bool m_engaged = false;
    QList<QPointer<QWidget>> m_hiddenWindows;
    QPointer<QWidget> m_focusBefore;
};

}  // namespace qo
