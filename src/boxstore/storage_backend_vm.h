#pragma once

#include "boxstore/file_op_queue.h"
#include "boxstore/frame.h"

#include <qcoro/qcorotask.h>
#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace qo {

class Keystore;
class TypeRegistryImpl;

// The file operations of the engine, for the fault hook below.
enum class BoxFileOp { Lock, Read, Append, Truncate, CopyWrite, CopySync, Rename, FolderSync, DamagedWrite };

// Test seam for faults no real file system shows on demand. When set, it is called before each
// file operation; a non-zero result makes the operation fail with that errno. For Append and
// CopyWrite it may lower *byteLimit so that only that many bytes reach the file before the failure.
using BoxFileFaultHook = std::function<int(BoxFileOp op, const QString &path, qint64 *byteLimit)>;
void setBoxFileFaultHook(BoxFileFaultHook hook);

// The paths of one box's files: NAME.ledra, NAME.ledrac and NAME.lock in the home folder.
struct BoxPaths {
    BoxPaths(const QString &home, const QString &name);
    QString folder;
    QString box;
    QString copy;
    QString lock;
};

// What opening a box on a worker hands to the box's thread: the locked, loaded files.
struct LoadedBox {
    LoadedBox(const QString &home, const QString &name);
    ~LoadedBox();
    LoadedBox(const LoadedBox &) = delete;
    LoadedBox &operator=(const LoadedBox &) = delete;

    BoxPaths paths;
    int fd = -1;
    int lockFd = -1;
    qint64 length = 0;
    std::unique_ptr<Keystore> keystore;
};

// The file side of one open box: its box file and lock, where the next append goes, and the order
// of its file operations.
class StorageBackendVm {
public:
    // Takes the lock (failing at once when another holder has it), restores or removes a
    // compaction copy, opens the box file (creating it empty when missing), loads every good frame
    // and cuts off a damaged tail, after keeping the cut bytes in a file beside the box file.
    // Blocking: runs on a worker. A frame with a right checksum that does not decode, or cut bytes
    // that cannot be kept, fail the opening and leave the file as it is.
    // (That failure is a BoxDamagedError.)
    static std::shared_ptr<LoadedBox> openAndLoad(const QString &home, const QString &name,
                                                  const TypeRegistryImpl &registry);
    // Moves the box file of a box that is not open out of the way, under the lock, to
    // NAME.ledra.damaged-<UTC time> beside it (the name damaged tails are kept under), and gives
    // that path; the next opening starts an empty box. Throws BoxFileError.
    static QString setAside(const QString &home, const QString &name);

    // Takes over the files; made on the thread that will use the box.
    explicit StorageBackendVm(LoadedBox &loaded);
    // Closes the files; the lock file stays on disk (a later opening empties and locks it again).
    ~StorageBackendVm();
    StorageBackendVm(const StorageBackendVm &) = delete;
    StorageBackendVm &operator=(const StorageBackendVm &) = delete;

    FileOpQueue &queue() { return *m_queue; }

    // The following run inside the queue, in call order.

    // Writes the encoded frames with one write at the write offset and gives each frame its
    // offset. A failed write is cut off again, so none of its frames can come back at the next
    // opening; if even that fails, every later append fails too.
    void appendNow(const QByteArray &bytes, const QList<FramePtr> &frames);
    // Empties the box file.
    void clearNow();
    // Closes the files and deletes the lock file (this backend holds the lock).
    void closeNow();

    // Rewrites the box file with the live frames (and those pending batches superseded) through a
    // copy that is flushed to disk before it replaces the box file. Completes at once when a
    // compaction is already scheduled; after a failure no further compaction runs in this session.
    QCoro::Task<void> compact(Keystore &keystore);

private:
    void checkOpen() const;
    QCoro::Task<void> compactNow(Keystore &keystore);

    BoxPaths m_paths;
    int m_fd = -1;
    int m_lockFd = -1;
    qint64 m_writeOffset = 0;
    bool m_compactionScheduled = false;
    // Set when a failed append could not be cut off: the file holds garbage at the write offset.
    std::optional<QString> m_damage;
    std::shared_ptr<FileOpQueue> m_queue;
};

// The rule that makes a box compact itself after a write.
bool defaultCompactionStrategy(qsizetype entries, int deletedEntries);

}  // namespace qo
