#pragma once

// The program's top-level window. From the back to the front it holds:
//
//   LockOverlay                  the lock screen over everything while the app is locked
//   └ kit::PageStack             the pages; only the top one is shown
//     ├ KeyboardShortcutsHost    the home route with its shortcuts (they never reach pages above it)
//     │ └ DesktopHomeScreen      sidebar, toolbar, work area (built by screen_factories)
//     └ pages pushed above it    quick connect from Ctrl+T or an ssh:// link, the settings from
//                                Ctrl+comma, the terminal page, the VNC viewer, …
//
// Create it after the registry has been built (it looks up AppState, the LockController and the
// BiometricService there) and attach nothing else: it hands the registry down its own tree.
// App-wide prompts (host key, passphrase, Wi-Fi trigger messages) open over currentScreen().

#include <QMainWindow>
#include <QPointer>
#include <QQueue>

#include <functional>

namespace qo {

class AppState;
class DesktopHomeScreen;
class KeyboardShortcutsHost;
class LockOverlay;
class ServiceRegistry;
struct QuickConnectInputs;

namespace kit {
class PageStack;
class Toast;
}  // namespace kit

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    // The registry must outlive the window.
    explicit MainWindow(ServiceRegistry &registry, QWidget *parent = nullptr);
    ~MainWindow() override;

    LockOverlay *lockOverlay() const { return m_overlay; }
    kit::PageStack *pages() const { return m_pages; }
    KeyboardShortcutsHost *shortcutsHost() const { return m_shortcuts; }
    DesktopHomeScreen *home() const { return m_home; }

    // The screen app-wide prompts open over: the top page while the window is shown; none before
    // it is shown and after it has closed.
    QWidget *currentScreen() const;

    // Pushes quick connect as a page, its fields filled from `inputs`; false without a screen.
    bool openQuickConnect(const QuickConnectInputs &inputs);

    // Shows a message with an action at the bottom of the window for `duration` or until it is
    // used or dismissed; a message that comes while another one is shown waits for it. False when
    // the window has no screen to show it on.
    bool showMessage(const QString &text, const QString &actionText, std::function<void()> onAction,
                     std::chrono::milliseconds duration);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct PendingMessage {
        QString text;
        QString actionText;
        std::function<void()> onAction;
        std::chrono::milliseconds duration;
    };
    void showNextMessage();

    ServiceRegistry &m_registry;
    AppState &m_app;
    LockOverlay *m_overlay = nullptr;
    kit::PageStack *m_pages = nullptr;
    KeyboardShortcutsHost *m_shortcuts = nullptr;
    DesktopHomeScreen *m_home = nullptr;
    QQueue<PendingMessage> m_messages;
    QPointer<kit::Toast> m_message;
};

}  // namespace qo
