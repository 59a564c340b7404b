#pragma once

// ssh:// links handed to the program by the desktop: parsing them into a quick-connect target and
// acting on each one once. `OsIntegration` listens to the platform's stream of incoming links, drops
// a repeat of the same link within 2 s (desktops like to deliver twice), and asks the window to open
// the quick-connect form pre-filled with host, port and user. Connecting stays the user's choice.

#include "core/observable.h"

#include <qcoro/qcorotask.h>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace qo {

class Clock;
class AppLocalizations;
struct SSHConnection;

struct SshLinkTarget {
    QString host;                 // non-empty, trimmed
    std::optional<QString> user;  // none when the link names no user
    std::optional<int> port;      // 1 to 65535, none when the link names no port

    QString toString() const;
    friend bool operator==(const SshLinkTarget &, const SshLinkTarget &) = default;
};

// The target of an ssh link, or none for another scheme, an empty host or a port outside 1 to 65535.
// A password in the user part is dropped; path, query and fragment are ignored.
std::optional<SshLinkTarget> parseSshUri(const QUrl &link);
std::optional<SshLinkTarget> parseSshUri(const QString &link);

// Where links come from: a subscription that delivers each incoming link's text.
using LinkSource = std::function<Subscription(std::function<void(const QString &)>)>;

class OsIntegration {
public:
    // `openQuickConnect` shows the quick-connect form for a target and answers false when there is
    // no window to show it in.
    using OpenQuickConnect = std::function<bool(const SshLinkTarget &)>;

    OsIntegration(LinkSource source, OpenQuickConnect openQuickConnect, Clock &clock);

    void start();
    void dispose();
    void handleUri(const QString &link);

    // Publishing saved connections as quick actions: this platform has none.
    QCoro::Task<void> syncQuickActions(const QList<SSHConnection> &connections, const AppLocalizations *texts);

private:
    LinkSource m_source;
    OpenQuickConnect m_openQuickConnect;
    Clock &m_clock;
    Subscription m_subscription;
    std::optional<QString> m_lastLink;
    std::optional<qint64> m_lastLinkAtMs;
};

}  // namespace qo
