#pragma once

#include "models/records/tunnel.h"

#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace QCoro {
template <typename T>
class Task;
}

class QObject;

namespace qo {

class AppLocalizations;
class JournalRecorder;
class SSHSession;
class TunnelRunner;

// The texts a toggle shows, already translated.
struct TunnelToggleTexts {
    QString connecting;
    QString sessionFailed;
    std::function<QString(const QString &name)> active;
    std::function<QString(const QString &detail)> error;

    // The tunnel list's texts from the catalogue.
    static TunnelToggleTexts from(const AppLocalizations &texts);
};

// Gives a connected session of the tunnel's connection, opening one when needed; none when there
// is none to be had.
using EnsureSessionFn = std::function<QCoro::Task<std::shared_ptr<SSHSession>>()>;
// Shows a short transient message.
using NotifyFn = std::function<void(const QString &text)>;
// Opens an address in the external browser; false when nothing could open it.
using UrlOpener = std::function<bool(const QUrl &url)>;

// The start/stop button of a saved tunnel. Stopping (running true) stops it through the runner and
// journals tunnelClose with the label it had. Starting announces the connection, gets a session,
// starts the tunnel and journals tunnelOpen with its label, then tells it is active; a failure of
// the start is shown as texts.error with its text and journals nothing. A start while another
// start of the same tunnel is under way adds nothing: that one reports. A failure of ensureSession
// itself reaches the caller. The runner and the journal must outlive the call.
QCoro::Task<void> toggleTunnel(EnsureSessionFn ensureSession, JournalRecorder &journal, NotifyFn notify,
                               TunnelRunner &runner, bool running, TunnelToggleTexts texts, Tunnel tunnel);

// "http://127.0.0.1:" and the port: what a forwarded local port is opened as.
QString previewUrlForPort(qint64 port);

// Opens the forwarded local port in the browser; when that fails, shows errorMessage, or the
// catalogue's "Couldn't open the browser" of the context when none is given.
void openTunnelInBrowser(const QObject *context, qint64 port, const NotifyFn &notify, const UrlOpener &open,
                         const std::optional<QString> &errorMessage = std::nullopt);

}  // namespace qo
