#include "boxstore/storage_backend_vm.h"

#include "boxstore/async_util.h"
#include "boxstore/binary_reader_impl.h"
#include "boxstore/keystore.h"
#include "boxstore/ledra_error.h"
#include "core/log.h"
#include "core/paths.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QMutex>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qo {

namespace {

const QString kComponent = QStringLiteral("boxstore");
constexpr qsizetype kCopyChunk = 64000;

std::atomic<bool> g_hookSet{false};
QMutex g_hookMutex;
BoxFileFaultHook g_hook;

// The errno the fault hook asks for, or 0.
int injectedFault(BoxFileOp op, const QString &path, qint64 *byteLimit = nullptr) {
    if (!g_hookSet.load(std::memory_order_acquire)) return 0;
    BoxFileFaultHook hook;
    {
        QMutexLocker lock(&g_hookMutex);
        hook = g_hook;
    }
    qint64 unlimited = -1;
    return hook ? hook(op, path, byteLimit ? byteLimit : &unlimited) : 0;
}

QByteArray nativePath(const QString &path) { return QFile::encodeName(path); }

// Files this engine creates are the user's own (they hold the journal, known hosts, command
// history): 0600. A file that already exists keeps its mode.
int openFile(const QString &path, int flags) {
    int fd;
    do {
        fd = ::open(nativePath(path).constData(), flags | O_CLOEXEC, 0600);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

void closeFile(int &fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// Closes the box file and gives up the lock. Whoever holds the lock deletes its file, before
// letting go of it (see takeLock).
void closeAndUnlock(int &fd, int &lockFd, const QString &lockPath) {
    closeFile(fd);
    if (lockFd >= 0) ::unlink(nativePath(lockPath).constData());
    closeFile(lockFd);
}

// Writes all bytes at `offset` (or at the file position when offset < 0); returns 0 or the errno.
// A fault limit lets only that many bytes through before failing.
int writeAll(int fd, const char *data, qint64 size, qint64 offset, BoxFileOp op, const QString &path) {
    qint64 limit = -1;
    const int fault = injectedFault(op, path, &limit);
    qint64 allowed = size;
    if (fault && limit >= 0 && limit < size) allowed = limit;
    if (fault && limit < 0) allowed = 0;
    qint64 done = 0;
    while (done < allowed) {
        const auto n = offset >= 0 ? ::pwrite(fd, data + done, static_cast<size_t>(allowed - done), offset + done)
                                   : ::write(fd, data + done, static_cast<size_t>(allowed - done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        done += n;
    }
    return fault;
}

// Reads up to `size` bytes at `offset`; returns the count read (short only at the end of the file).
qint64 readAt(int fd, char *data, qint64 size, qint64 offset, const QString &path) {
    qint64 done = 0;
    while (done < size) {
        const auto n = ::pread(fd, data + done, static_cast<size_t>(size - done), offset + done);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw BoxFileError(QStringLiteral("Read"), path, errno);
        }
        if (n == 0) break;
        done += n;
    }
    return done;
}

void truncateOrThrow(int fd, qint64 length, const QString &path) {
    int err = injectedFault(BoxFileOp::Truncate, path);
    if (!err && ::ftruncate(fd, length) != 0) err = errno;
    if (err) throw BoxFileError(QStringLiteral("Truncate"), path, err);
}

void syncOrThrow(int fd, BoxFileOp op, const QString &path) {
    int err = injectedFault(op, path);
    if (!err && ::fsync(fd) != 0) err = errno;
    if (err) throw BoxFileError(QStringLiteral("Flush"), path, err);
}

void syncFolderOrThrow(const QString &folder) {
    int err = injectedFault(BoxFileOp::FolderSync, folder);
    if (!err) {
        int fd = openFile(folder, O_RDONLY | O_DIRECTORY);
        if (fd < 0) {
            err = errno;
        } else {
            if (::fsync(fd) != 0) err = errno;
            ::close(fd);
        }
    }
    if (err) throw BoxFileError(QStringLiteral("Flush folder"), folder, err);
}

// Where damaged bytes of the box are kept: NAME.ledra.damaged-<UTC time>, with "-2", "-3", ...
// for the n-th try in the same second.
QString damagedPath(const QString &stem, int n) {
    return n == 1 ? stem : stem + QLatin1Char('-') + QString::number(n);
}

QString damagedStem(const BoxPaths &paths) {
    return paths.box + QStringLiteral(".damaged-") +
           QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
}

// Keeps the bytes that recovery is about to cut off in a new file beside the box file
// (NAME.ledra.damaged-<UTC time>, 0600) and gives its path. They may hold intact frames behind the
// damage; nothing reads them back, but they are not thrown away.
QString saveDamagedTail(const BoxPaths &paths, QByteArrayView tail) {
    const QString stem = damagedStem(paths);
    for (int n = 1;; ++n) {
        const QString path = damagedPath(stem, n);
        int fd = openFile(path, O_WRONLY | O_CREAT | O_EXCL);
        if (fd < 0) {
            if (errno == EEXIST && n < 1000) continue;
            throw BoxFileError(QStringLiteral("Open"), path, errno);
        }
        int err = writeAll(fd, tail.data(), tail.size(), -1, BoxFileOp::DamagedWrite, path);
        if (!err && ::fsync(fd) != 0) err = errno;
        ::close(fd);
        if (err) {
            ::unlink(nativePath(path).constData());
            throw BoxFileError(QStringLiteral("Write"), path, err);
        }
        return path;
    }
}

bool exists(const QString &path) {
    struct stat st;
    return ::stat(nativePath(path).constData(), &st) == 0;
}

// Opens and locks the lock file. The lock is exclusive and fails at once when another holder has
// it; a holder that fails never deletes the file. A holder deletes the file while still holding it
// when it closes, so after locking, the file must still be the one at the path, or the lock guards
// nothing and we try again.
int takeLock(const QString &path) {
    for (int attempt = 0; attempt < 8; ++attempt) {
        int fd = openFile(path, O_WRONLY | O_CREAT);
        if (fd < 0) throw BoxFileError(QStringLiteral("Open"), path, errno);
        int err = injectedFault(BoxFileOp::Lock, path);
        if (!err) {
            int rc;
            do {
                rc = ::flock(fd, LOCK_EX | LOCK_NB);
            } while (rc != 0 && errno == EINTR);
            if (rc != 0) err = errno;
        }
        if (err) {
            ::close(fd);
            throw BoxFileError(QStringLiteral("Lock"), path, err);
        }
        struct stat held, current;
        if (::fstat(fd, &held) == 0 && ::stat(nativePath(path).constData(), &current) == 0 &&
            held.st_dev == current.st_dev && held.st_ino == current.st_ino) {
            if (::ftruncate(fd, 0) != 0) {
                const int e = errno;
                ::unlink(nativePath(path).constData());
                ::close(fd);
                throw BoxFileError(QStringLiteral("Truncate"), path, e);
            }
            return fd;
        }
        ::close(fd);
    }
    throw BoxFileError(QStringLiteral("Lock"), path, EAGAIN);
}

// Restores the copy of an interrupted compaction (when the box file is gone) or removes it.
void findLedraFileAndCleanUp(const BoxPaths &paths) {
    if (exists(paths.box)) {
        if (exists(paths.copy) && ::unlink(nativePath(paths.copy).constData()) != 0) {
            throw BoxFileError(QStringLiteral("Delete"), paths.copy, errno);
        }
    } else if (exists(paths.copy)) {
        consoleLog(kComponent, QStringLiteral("Restoring compacted file."));
        if (::rename(nativePath(paths.copy).constData(), nativePath(paths.box).constData()) != 0) {
            throw BoxFileError(QStringLiteral("Rename"), paths.copy, errno);
        }
    }
}

// Reads the whole box file with one read, or, for a large file, with one read per quarter on
// four threads at once (copying a large file out of the page cache is mostly page faults and
// memory bandwidth, which several cores share out).
QByteArray readWholeFile(int fd, const QString &path) {
    int err = injectedFault(BoxFileOp::Read, path);
    struct stat st;
    if (!err && ::fstat(fd, &st) != 0) err = errno;
    if (err) throw BoxFileError(QStringLiteral("Read"), path, err);
    const qint64 size = st.st_size;
    QByteArray bytes(static_cast<qsizetype>(size), Qt::Uninitialized);
    constexpr qint64 kSplitFrom = 8 * 1024 * 1024;
    constexpr int kParts = 4;
    if (size < kSplitFrom) {
        bytes.truncate(static_cast<qsizetype>(readAt(fd, bytes.data(), size, 0, path)));
        return bytes;
    }
    qint64 got[kParts] = {};
    std::exception_ptr errors[kParts];
    {
        std::vector<std::jthread> readers;
        for (int part = 0; part < kParts; ++part) {
            const qint64 from = size * part / kParts, to = size * (part + 1) / kParts;
            readers.emplace_back([&, part, from, to] {
                try {
                    got[part] = readAt(fd, bytes.data() + from, to - from, from, path);
                } catch (...) {
                    errors[part] = std::current_exception();
                }
            });
        }
    }
    qint64 total = 0;
    for (int part = 0; part < kParts; ++part) {
        if (errors[part]) std::rethrow_exception(errors[part]);
        total += got[part];
        // A file that changed size under us: keep what was read in one piece.
        if (got[part] != size * (part + 1) / kParts - size * part / kParts) break;
    }
    bytes.truncate(static_cast<qsizetype>(total));
    return bytes;
}

struct Piece {
    qint64 offset;
    qint64 length;
};

struct CopyResult {
    int fd = -1;
    qint64 length = 0;
    // A failure after the copy had already replaced the box file.
    std::exception_ptr lateError;
};

// Streams the pieces of the box file into the copy, flushes it, renames it over the box file and
// flushes the folder. Memory stays at one read buffer and one write chunk whatever the file size.
CopyResult copyLiveFrames(int sourceFd, const std::vector<Piece> &pieces, const BoxPaths &paths) {
    CopyResult result;
    int copyFd = openFile(paths.copy, O_RDWR | O_CREAT | O_TRUNC);
    if (copyFd < 0) throw BoxFileError(QStringLiteral("Open"), paths.copy, errno);
    try {
        // The copy takes the box file's place, and its mode with it.
        struct stat boxStat;
        if (::fstat(sourceFd, &boxStat) != 0 || ::fchmod(copyFd, boxStat.st_mode & 07777) != 0) {
            throw BoxFileError(QStringLiteral("Open"), paths.copy, errno);
        }
        QByteArray in(kCopyChunk, Qt::Uninitialized);
        qint64 inStart = 0, inValid = 0;  // the file range [inStart, inStart + inValid) is buffered
        QByteArray out;
        out.reserve(2 * kCopyChunk);
        auto flush = [&] {
            if (out.isEmpty()) return;
            if (int err = writeAll(copyFd, out.constData(), out.size(), -1, BoxFileOp::CopyWrite, paths.copy)) {
                throw BoxFileError(QStringLiteral("Write"), paths.copy, err);
            }
            result.length += out.size();
            out.resize(0);
        };
        for (const Piece &piece : pieces) {
            if (piece.offset < inStart || piece.offset + piece.length > inStart + inValid) {
                if (piece.length > in.size()) in.resize(static_cast<qsizetype>(piece.length));
                inStart = piece.offset;
                inValid = readAt(sourceFd, in.data(), in.size(), inStart, paths.box);
                if (inValid < piece.length) {
                    throw LedraError(QStringLiteral("Could not compact box: Unexpected EOF."));
                }
            }
            out.append(in.constData() + (piece.offset - inStart), static_cast<qsizetype>(piece.length));
            if (out.size() >= kCopyChunk) flush();
        }
        flush();
        syncOrThrow(copyFd, BoxFileOp::CopySync, paths.copy);
        int err = injectedFault(BoxFileOp::Rename, paths.copy);
        if (!err && ::rename(nativePath(paths.copy).constData(), nativePath(paths.box).constData()) != 0) err = errno;
        if (err) throw BoxFileError(QStringLiteral("Rename"), paths.copy, err);
    } catch (...) {
        ::close(copyFd);
        // A partial copy would only take the room that the next writes need (on a full disk, the
        // very room whose lack failed it); the box file is whole without it.
        ::unlink(nativePath(paths.copy).constData());
        throw;
    }
    result.fd = copyFd;
    try {
        syncFolderOrThrow(paths.folder);
    } catch (...) {
        result.lateError = std::current_exception();
    }
    return result;
}

}  // namespace

void setBoxFileFaultHook(BoxFileFaultHook hook) {
    QMutexLocker lock(&g_hookMutex);
    g_hook = std::move(hook);
    g_hookSet.store(static_cast<bool>(g_hook), std::memory_order_release);
}

BoxPaths::BoxPaths(const QString &home, const QString &name) {
    folder = home;
    if (folder.endsWith(QDir::separator()) && folder.size() > 1) folder.chop(1);
    const QString base = folder + QDir::separator() + name;
    box = base + QStringLiteral(".ledra");
    copy = base + QStringLiteral(".ledrac");
    lock = base + QStringLiteral(".lock");
}

LoadedBox::LoadedBox(const QString &home, const QString &name) : paths(home, name) {}

LoadedBox::~LoadedBox() {
    closeFile(fd);
    closeFile(lockFd);
}

std::shared_ptr<LoadedBox> StorageBackendVm::openAndLoad(const QString &home, const QString &name,
                                                         const TypeRegistryImpl &registry) {
    auto loaded = std::make_shared<LoadedBox>(home, name);
    const BoxPaths &paths = loaded->paths;
    if (!makePrivatePath(paths.folder)) throw BoxFileError(QStringLiteral("Create folder"), paths.folder, errno);

    // The lock comes first, so that a second process never touches the files of a box in use (a
    // compaction copy it deleted or renamed could be one that is still being written).
    loaded->lockFd = takeLock(paths.lock);
    try {
        findLedraFileAndCleanUp(paths);
        loaded->fd = openFile(paths.box, O_RDWR | O_CREAT);
        if (loaded->fd < 0) throw BoxFileError(QStringLiteral("Open"), paths.box, errno);
        const QByteArray bytes = readWholeFile(loaded->fd, paths.box);
        loaded->keystore = std::make_unique<Keystore>();
        qint64 recoveryOffset = -1;
        try {
            recoveryOffset = FrameHelper::framesFromBytes(bytes, *loaded->keystore, registry);
        } catch (const BoxFileError &) {
            throw;
        } catch (const BoxStoreException &e) {
            throw BoxDamagedError(e.message());
        }
        loaded->length = bytes.size();
        if (recoveryOffset != -1) {
            // Saved before the cut: when that fails, the box does not open and its file stays whole.
            const QString saved = saveDamagedTail(paths, QByteArrayView(bytes).sliced(recoveryOffset));
            consoleLog(kComponent, QStringLiteral("Recovering corrupted box. The cut bytes are kept in %1.").arg(saved));
            truncateOrThrow(loaded->fd, recoveryOffset, paths.box);
            loaded->length = recoveryOffset;
        }
    } catch (...) {
        closeAndUnlock(loaded->fd, loaded->lockFd, paths.lock);
        throw;
    }
    return loaded;
}

QString StorageBackendVm::setAside(const QString &home, const QString &name) {
    const BoxPaths paths(home, name);
    int lockFd = takeLock(paths.lock);
    int noFile = -1;
    try {
        const QString stem = damagedStem(paths);
        for (int n = 1;; ++n) {
            const QString path = damagedPath(stem, n);
            if (exists(path)) {
                if (n < 1000) continue;
                throw BoxFileError(QStringLiteral("Rename"), paths.box, EEXIST);
            }
            if (::rename(nativePath(paths.box).constData(), nativePath(path).constData()) != 0) {
                throw BoxFileError(QStringLiteral("Rename"), paths.box, errno);
            }
            syncFolderOrThrow(paths.folder);
            closeAndUnlock(noFile, lockFd, paths.lock);
            return path;
        }
    } catch (...) {
        closeAndUnlock(noFile, lockFd, paths.lock);
        throw;
    }
}

StorageBackendVm::StorageBackendVm(LoadedBox &loaded)
    : m_paths(loaded.paths),
      m_fd(std::exchange(loaded.fd, -1)),
      m_lockFd(std::exchange(loaded.lockFd, -1)),
      m_writeOffset(loaded.length),
      m_queue(std::make_shared<FileOpQueue>()) {}

StorageBackendVm::~StorageBackendVm() {
    closeFile(m_fd);
    closeFile(m_lockFd);
}

void StorageBackendVm::checkOpen() const {
    if (m_fd < 0) throw LedraError(QStringLiteral("Box has already been closed."));
}

void StorageBackendVm::appendNow(const QByteArray &bytes, const QList<FramePtr> &frames) {
    checkOpen();
    if (m_damage) throw LedraError(*m_damage);
    if (int err = writeAll(m_fd, bytes.constData(), bytes.size(), m_writeOffset, BoxFileOp::Append, m_paths.box)) {
        // Whatever part of the batch reached the file must go again: its batch is undone in memory.
        try {
            truncateOrThrow(m_fd, m_writeOffset, m_paths.box);
        } catch (const BoxFileError &e) {
            m_damage = QStringLiteral(
                           "The box file could not be cut back after a failed write (%1); it takes no "
                           "more writes until it is opened again.")
                           .arg(e.message());
        }
        throw BoxFileError(QStringLiteral("Write"), m_paths.box, err);
    }
    for (const FramePtr &frame : frames) {
        frame->offset = m_writeOffset;
        m_writeOffset += frame->length;
    }
}

void StorageBackendVm::clearNow() {
    checkOpen();
    truncateOrThrow(m_fd, 0, m_paths.box);
    m_writeOffset = 0;
    m_damage.reset();
}

void StorageBackendVm::closeNow() { closeAndUnlock(m_fd, m_lockFd, m_paths.lock); }

QCoro::Task<void> StorageBackendVm::compact(Keystore &keystore) {
    if (m_compactionScheduled) co_return;
    m_compactionScheduled = true;
    auto compaction = m_queue->enqueueAsync([this, &keystore] { return compactNow(keystore); });
    co_await compaction;
    m_compactionScheduled = false;
}

QCoro::Task<void> StorageBackendVm::compactNow(Keystore &keystore) {
    checkOpen();
    // The frames as they are now, in file order. Frames that pending batches superseded go along,
    // so that undoing such a batch restores a frame the new file really holds.
    QList<FramePtr> frames = keystore.frames();
    frames.append(keystore.framesSupersededByPendingBatches());
    std::vector<std::pair<qint64, FramePtr>> written;  // (offset in the old file, frame)
    written.reserve(static_cast<size_t>(frames.size()));
    for (FramePtr &frame : frames) {
        if (frame->offset >= 0) written.emplace_back(frame->offset, std::move(frame));  // else appended later
    }
    frames.clear();
    std::sort(written.begin(), written.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    std::vector<Piece> pieces;
    pieces.reserve(written.size());
    for (const auto &[offset, frame] : written) {
        if (pieces.empty() || pieces.back().offset != offset) pieces.push_back({offset, frame->length});
    }

    const int sourceFd = m_fd;
    const BoxPaths paths = m_paths;
    auto copy = boxstore::onWorker(m_queue->context(),
                                   [sourceFd, pieces, paths] { return copyLiveFrames(sourceFd, pieces, paths); });
    CopyResult copied = co_await copy;

    // The copy is the box file now: its frames lie end to end in the same order.
    ::close(m_fd);
    m_fd = copied.fd;
    m_writeOffset = copied.length;
    m_damage.reset();
    size_t piece = 0;
    qint64 newOffset = 0;
    for (const auto &[oldOffset, frame] : written) {
        while (pieces[piece].offset != oldOffset) newOffset += pieces[piece++].length;
        frame->offset = newOffset;
    }
    if (copied.lateError) std::rethrow_exception(copied.lateError);
}

bool defaultCompactionStrategy(qsizetype entries, int deletedEntries) {
    return deletedEntries > 60 && (entries == 0 || static_cast<double>(deletedEntries) / entries > 0.15);
}

}  // namespace qo
