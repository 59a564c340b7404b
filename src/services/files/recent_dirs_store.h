#pragma once

#include "boxstore/box_impl.h"
#include "core/write_chain.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

#include <deque>
#include <memory>

namespace QCoro {
template <typename T>
class Task;
}

namespace qo {

// The last ten remote working folders of each connection, most recent first, kept in the box
// "recent_dirs" (one string list per connection key). The central state records a folder whenever a
// session reports its working directory while the file browser follows the terminal; the terminal
// screen offers them again. A connection's key is AppState::recentDirsKey.
//
// Create it, start init() without waiting (until the box is open the store works in memory), then
// record() and dirsFor() at will. A box that cannot be opened or written only costs a debug line: the
// store keeps working in memory. UI thread only.
class RecentDirsStore {
public:
    static constexpr int kMaxPerKey = 10;
    static const QString kBoxName;  // "recent_dirs"

    RecentDirsStore();
    ~RecentDirsStore();
    RecentDirsStore(const RecentDirsStore &) = delete;
    RecentDirsStore &operator=(const RecentDirsStore &) = delete;

    // Opens the box and loads what it holds (skipping anything of an unexpected shape). Never fails.
    QCoro::Task<void> init();
    // Moves the path to the front of the key's list and stores the list; completes once this change
    // is written (at once when the key is blank or the path is refused: not absolute, or "/").
    QCoro::Task<void> record(QString key, QString path);
    // The key's folders, most recent first; empty when the key has none. The key is used as given.
    QStringList dirsFor(const QString &key) const;

    // The path as it is kept: trimmed, without trailing slashes; none when it is refused.
    static std::optional<QString> normalizePath(const QString &path);

private:
    QHash<QString, QStringList> m_cache;
    BoxPtr m_box;
    std::unique_ptr<WriteChain> m_writes;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}  // namespace qo
