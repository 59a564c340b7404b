#pragma once

// The home view's keyboard shortcuts: new connection, close tab, settings, command search, snippets,
// next and previous tab and direct tab selection. `KeyboardShortcutsHost` wraps the home view; a key
// combination reaches it when no widget inside the view used it (a text field keeps its own Ctrl+K),
// and pages pushed above the home view (the terminal page among them) are outside it; the terminal
// page answers the tab shortcuts itself, in the forms of terminalShortcutFor(). While the app is
// locked every shortcut does nothing.

#include <qcoro/qcorotask.h>
#include <QKeyCombination>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

namespace qo {

class LockController;

enum class ShortcutIntent {
    newConnection,
    closeTab,
    openSettings,
    openCommandSearch,
    openSnippets,
    nextTab,
    prevTab,
    switchTab,
};

struct ShortcutBinding {
    QKeyCombination keys;
    ShortcutIntent intent;
    // For switchTab: the zero-based tab index.
    int tabIndex = -1;
};

// What the shortcuts act on: the pages they open and the session tabs of the application state.
struct ShortcutActions {
    std::function<void()> openQuickConnect;
    std::function<void()> openSettings;
    std::function<void()> openCommandSearch;
    std::function<void()> openSnippets;

    std::function<int()> sessionCount;
    std::function<int()> activeIndex;
    std::function<void(int)> setActiveTab;
    // The session at an index: its id and whether it is connected.
    std::function<QString(int)> sessionIdAt;
    std::function<bool(int)> isConnectedAt;
    std::function<void(int)> closeSession;
};

class KeyboardShortcutsHost : public QWidget {
    Q_OBJECT
public:
    KeyboardShortcutsHost(QWidget *child, ShortcutActions actions, LockController *lock, QWidget *parent = nullptr);

    // The table, for the given modifier (the host uses Ctrl on every platform).
    static QList<ShortcutBinding> shortcutsFor(Qt::KeyboardModifier modifier);
    // The tab shortcuts that reach the window from a focused terminal. Where the plain Ctrl key
    // belongs to the shell (Ctrl+T transposes, Ctrl+W rubs out a word, Ctrl+] and Ctrl+[ are control
    // characters) the terminal takes Ctrl+Shift and that key instead; Ctrl+comma and Ctrl+1 … Ctrl+9
    // send the shell nothing it uses and stay as they are. None for any other key.
    static std::optional<ShortcutBinding> terminalShortcutFor(int key, Qt::KeyboardModifiers modifiers);
    // While set (by the desktop home screen), Ctrl+T runs it instead of opening the quick-connect page.
    static std::function<void()> newConnectionOverride;

    // Runs the action of a binding, unless the app is locked.
    void run(const ShortcutBinding &binding);
    QCoro::Task<void> closeActiveTab();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QPointer<QWidget> m_child;
    ShortcutActions m_actions;
    QPointer<LockController> m_lock;
};

}  // namespace qo
