#pragma once

// The banners between the terminal screen's toolbar and its terminal, about one session (the
// screen's active one): at most three, in this order,
//   - reconnect: the session dropped or failed ("Connection lost" / "Process exited (code N)"),
//     with Reconnect (Reopen for a local shell) through AppState::manualReconnect;
//   - tmux missing: the connection asks for tmux but the server has none, with the install hint
//     of the server's family, "Don't warn here again" (muted per host) and Dismiss;
//   - install-key offer: the session signed in with a password; "Install key" (or "Create key"
//     when there is no key), "Don't offer here again" (muted per host) and Dismiss.
// A dismissed banner stays away for that session while its BannerDismissals live: the strip's own,
// or the ones the terminal screen shares with every strip it builds, so that a strip built again
// after a tab switch leaves closed banners closed. None is shown while the multitail or SQLite tool
// tab is. With no banner the strip hides itself (zero height).
//
//   auto *banners = new TerminalBannerStrip(app, registry.find<HostNoticeStore>(), {}, this);
//   banners->shareDismissals(screenDismissals);  // optional
//   column->addWidget(banners);                  // empty id: follows AppState's active session
//
// The strip follows AppState::changed and the session's tmux probe by itself. UI thread only.

#include "services/session/probe_results.h"

#include <QSet>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class QVBoxLayout;

namespace qo {

class AppState;
class HostNoticeStore;
class SSHSession;
struct SSHConnection;
struct SSHKeyPair;
class Subscription;

// The host key of the per-host mutes: the connection's host, ":" and its port.
QString noticeHostKey(const SSHConnection &connection);
// The command that installs tmux on a system of that family; none for an unknown one.
std::optional<QString> tmuxInstallHint(TmuxInstallFamily family);

// The sessions whose banners were closed (or, for the offer, taken).
struct BannerDismissals {
    QSet<QString> keyOffer;
    QSet<QString> tmuxMissing;
};

class TerminalBannerStrip : public QWidget {
    Q_OBJECT
public:
    // store may be null: then nothing is muted and the mute buttons only close the banner for the
    // session. An empty sessionId follows AppState's active session.
    TerminalBannerStrip(AppState &app, HostNoticeStore *store, const QString &sessionId, QWidget *parent = nullptr);
    TerminalBannerStrip(AppState &app, HostNoticeStore &store, const QString &sessionId, QWidget *parent = nullptr);
    ~TerminalBannerStrip() override;

    // Keeps the closed banners in `dismissed` from now on (what was closed here before is added).
    void shareDismissals(std::shared_ptr<BannerDismissals> dismissed);

    // Shows the banners of another session (empty: the active one).
    void setSessionId(const QString &sessionId);
    const QString &sessionId() const { return m_sessionId; }

    // Whether each banner is shown now.
    bool showsReconnect() const { return m_reconnect != nullptr; }
    bool showsTmuxMissing() const { return m_tmuxMissing != nullptr; }
    bool showsInstallKeyOffer() const { return m_keyOffer != nullptr; }

    // Closes the offer for the session, then: no key → the key generator as a page (waits until it
    // closes); one key → the install flow with it; several → asks which first.
    QCoro::Task<void> startInstallKeyOffer(std::shared_ptr<SSHSession> session);
    // The sheet "Choose a key to install"; none when dismissed.
    static QCoro::Task<std::optional<SSHKeyPair>> pickKeyToInstall(QWidget *context, QList<SSHKeyPair> keys);

private:
    std::shared_ptr<SSHSession> session() const;
    void rebuild();
    void followProbe(const std::shared_ptr<SSHSession> &session);
    QWidget *buildReconnectBanner(const std::shared_ptr<SSHSession> &s);
    QWidget *buildTmuxMissingBanner(const std::shared_ptr<SSHSession> &s);
    QWidget *buildInstallKeyOfferBanner(const std::shared_ptr<SSHSession> &s);
    bool isMuted(const QString &notice, const std::shared_ptr<SSHSession> &s) const;
    void muteHost(const QString &notice, const std::shared_ptr<SSHSession> &s);

    AppState &m_app;
    HostNoticeStore *m_store;
    QString m_sessionId;
    QVBoxLayout *m_column = nullptr;
    QWidget *m_reconnect = nullptr;
    QWidget *m_tmuxMissing = nullptr;
    QWidget *m_keyOffer = nullptr;
    std::shared_ptr<BannerDismissals> m_dismissed;
    // The session whose tmux probe the strip follows, and the subscription.
    std::weak_ptr<SSHSession> m_probed;
    std::unique_ptr<Subscription> m_probeSubscription;
};

}  // namespace qo
