#pragma once

// Walking a remote folder for the "download folder as archive" flow: its total listed size (for the
// question above 200 MiB) and the bytes of every regular file below it.
//
// Only regular files are read. A symbolic link is followed only when it leads to a regular file;
// devices, FIFOs, sockets and links to anything else are left out, since reading them "to their
// end" could block for ever (a FIFO) or never end (a link to /dev/zero). No file is read past the
// size it had when it was looked at plus kReadMargin, so a file that grows while it is read does
// not grow the archive without bound.
//
// A server may present a tree that never ends (a folder inside every folder, a bind mount of a
// parent). So a walk goes no deeper than maxDepth folders, visits at most maxEntries entries and
// reads at most maxBytes, and fails with FolderWalkError beyond any of them; a folder whose
// realpath was seen before in the same walk is passed over (its files are in already). The walk
// reports its progress and ends with FolderWalkError::cancelled once its cancel check says so.

#include "services/sftp/archive_service.h"

#include <QString>

#include <functional>
#include <stdexcept>

namespace QCoro {
template <typename T>
class Task;
}

namespace qo {

class SftpClient;

inline constexpr qint64 kFolderArchiveWarnBytes = 200LL * 1024 * 1024;
inline constexpr quint64 kReadMargin = 64 * 1024;
// The archive is built in memory: these bound one download.
inline constexpr int kFolderArchiveMaxDepth = 64;
inline constexpr qint64 kFolderArchiveMaxBytes = 2LL * 1024 * 1024 * 1024;
inline constexpr qint64 kFolderArchiveMaxEntries = 200'000;

struct FolderWalkProgress {
    qint64 folders = 0;  // listed so far, the first one included
    qint64 files = 0;    // read so far (none while only summing)
    qint64 bytes = 0;    // read so far, or listed so far while summing
};

struct FolderWalkOptions {
    int maxDepth = kFolderArchiveMaxDepth;
    qint64 maxBytes = kFolderArchiveMaxBytes;
    qint64 maxEntries = kFolderArchiveMaxEntries;
    // After each folder listed and each file read.
    std::function<void(const FolderWalkProgress &)> onProgress;
    // Asked before every request to the server.
    std::function<bool()> cancelled;
};

class FolderWalkError : public std::runtime_error {
public:
    enum class Reason { tooDeep, tooLarge, tooManyEntries, cancelled };
    FolderWalkError(Reason reason, const QString &message)
        : std::runtime_error(message.toStdString()), m_reason(reason) {}
    Reason reason() const { return m_reason; }

private:
    Reason m_reason;
};

// The sum of the listed sizes below a folder (entries without a size count 0); folders are walked,
// links are not. A failed listing fails the whole sum, and so does a sum over maxBytes.
QCoro::Task<qint64> remoteFolderTotalSize(SftpClient &sftp, QString path, FolderWalkOptions options = {});
// Every regular file below `path`, named `prefix` + "/" + its relative path (no prefix: the
// relative path alone). Folders themselves are not entries.
QCoro::Task<ArchiveEntries> readRemoteFolder(SftpClient &sftp, QString path, QString prefix,
                                             FolderWalkOptions options = {});
// One remote regular file, at most `limit` bytes.
QCoro::Task<QByteArray> readRemoteFileUpTo(SftpClient &sftp, QString path, quint64 limit);

}  // namespace qo
