#pragma once

#include "boxstore/box_impl.h"
#include "core/write_chain.h"

#include <QSet>
#include <QString>

#include <memory>
#include <optional>

namespace QCoro {
template <typename T>
class Task;
}

namespace qo {

// The terminal screen's per-host mutes of its banners ("Don't warn here again"), kept in the box
// "host_notices" under the key notice id, "|", host key (host ":" port) with the value true.
//
// Create it, start init() without waiting (until the box is open the store answers from memory,
// and a box that cannot be opened leaves it in memory for the whole run), then isMuted() and
// mute() at will. A mute counts at once; its write is queued behind the earlier ones, and a failed
// write costs only a debug line. UI thread only.
class HostNoticeStore {
public:
    static const QString kBoxName;  // "host_notices"
    // The notice ids the terminal banners use.
    static const QString kInstallKeyOffer;  // "install_key_offer"
    static const QString kTmuxMissing;      // "tmux_missing"

    HostNoticeStore();
    ~HostNoticeStore();
    HostNoticeStore(const HostNoticeStore &) = delete;
    HostNoticeStore &operator=(const HostNoticeStore &) = delete;

    // Opens the box and loads its mutes. Never fails.
    QCoro::Task<void> init();
    bool isMuted(const QString &notice, const QString &host) const;
    // Mutes the notice for the host now and completes once the mute is written (at once when the
    // notice or the host is blank: nothing is muted then).
    QCoro::Task<void> mute(QString notice, QString host);

    // notice "|" host, both trimmed; none when either is blank.
    static std::optional<QString> keyOf(const QString &notice, const QString &host);
    // Whether the box is open (false before init() finished or when it failed).
    bool isPersistent() const { return static_cast<bool>(m_box); }

private:
    void loadCache();
    QCoro::Task<void> write(QString key);
    void launchWrite(const QString &key);

    QSet<QString> m_mutedKeys;
    BoxPtr m_box;
    std::unique_ptr<WriteChain> m_writes;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}  // namespace qo
