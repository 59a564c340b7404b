#pragma once

// The three actions at the end of the terminal's context menu, on the session the user works in:
//
//   "Jump to folder…"      a dialog of the connection's recent remote folders; the chosen one is typed
//                          as " cd '<folder>'" and Enter, under the rule for lines typed for the user
//                          (never into a full-screen program or a half-typed line).
//   "Insert image…"        a local image goes to /tmp/qo-img-<ms>.<ext> on the host (mode 0600 from
//                          creation) and its quoted path lands in the command bar, which takes the
//                          focus; nothing is typed into the session. Offered once the host is known
//                          to be POSIX.
//   "Preview in browser…"  asks for a remote port (3000 first, then the last one per connection),
//                          forwards it to 127.0.0.1 and opens the browser there; a running preview
//                          tunnel of the same connection and port is reused.
//
// The terminal screen makes one TerminalActions, hands it the command bar and the remote-OS cache,
// and calls appendTo() when it builds a context menu.
//
//   auto *actions = new TerminalActions(app, tunnels, {.insertIntoCommandBar = ...}, screen);
//   actions->appendTo(menu, focusedSession);

#include "services/tunnels/tunnel_toggle.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QMenu;
class QWidget;

namespace QCoro {
template <typename T>
class Task;
}

namespace qo {

class AppState;
class BrowserPreview;
class SSHSession;
class TunnelService;
enum class RemoteOs;

// The port typed into the preview dialog: trimmed, decimal (with an optional sign) or "0x" and hex
// digits, within 1..65535; none otherwise.
std::optional<int> parsePreviewPort(const QString &text);

// The operating systems of the screen's sessions, resolved once each: posix and windows are kept for
// the life of the screen, an unknown answer is dropped so a later call asks again.
class RemoteOsCache : public QObject {
    Q_OBJECT
public:
    using Resolver = std::function<QCoro::Task<RemoteOs>(std::shared_ptr<SSHSession>)>;
    explicit RemoteOsCache(Resolver resolve, QObject *parent = nullptr);
    // The resolved OS, or none while unknown.
    std::optional<RemoteOs> known(const QString &sessionId) const;
    // Starts a lookup unless one is known or in flight.
    void ensure(const std::shared_ptr<SSHSession> &session);

Q_SIGNALS:
    void resolved(const QString &sessionId);

private:
    QCoro::Task<void> lookUp(std::shared_ptr<SSHSession> session);
    Resolver m_resolve;
    QHash<QString, RemoteOs> m_known;
    QHash<QString, bool> m_pending;
};

struct TerminalActionHooks {
    // Puts the text into the command bar at its caret (a blank before it when needed), shows the bar
    // and gives it the focus.
    std::function<void(const QString &text)> insertIntoCommandBar;
    // The local image to upload: a path, or empty when the user cancelled. Default: a file dialog.
    std::function<QString(QWidget *parent)> pickImage;
    // Opens a URL in the external browser. Default: the desktop's.
    UrlOpener openUrl;
    // The current time in epoch milliseconds for the image name. Default: the system clock.
    std::function<qint64()> clock;
};

class TerminalActions : public QObject {
    Q_OBJECT
public:
    // `host` is the screen: dialogs and messages open over it, and nothing happens after it is gone.
    TerminalActions(AppState &app, TunnelService *tunnels, RemoteOsCache &remoteOs, TerminalActionHooks hooks,
                    QWidget *host);
    ~TerminalActions() override;

    // Adds a divider and the three entries for the session; they run on it when chosen.
    void appendTo(QMenu *menu, const std::shared_ptr<SSHSession> &session);

    QStringList recentDirs(const std::shared_ptr<SSHSession> &session) const;
    QCoro::Task<void> jumpToRecentDir(std::shared_ptr<SSHSession> session);
    QCoro::Task<void> insertRemoteImage(std::shared_ptr<SSHSession> session);
    QCoro::Task<void> openBrowserPreview(std::shared_ptr<SSHSession> session);
    // The port dialog; none for Cancel, a closed dialog or an invalid port.
    QCoro::Task<std::optional<int>> askPreviewPort(int initial);

private:
    QCoro::Task<std::optional<QString>> askRecentDir(QStringList dirs);
    void notify(const QString &text) const;

    AppState &m_app;
    TunnelService *m_tunnels;
    RemoteOsCache &m_remoteOs;
    TerminalActionHooks m_hooks;
    QPointer<QWidget> m_host;
    std::unique_ptr<BrowserPreview> m_preview;
    // The remote port last chosen for a preview, by connection key.
    QHash<QString, int> m_previewPorts;
};

}  // namespace qo
