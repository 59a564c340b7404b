#pragma once

// Walking a remote folder for the "download folder as archive" flow: its total listed size (for the
// question above 200 MiB) and the bytes of every regular file below it.
//
// Only regular files are read. A symbolic link is followed only when it leads to a regular file;
// devices, FIFOs, sockets and links to anything else are left out, since reading them "to their
// end" could block for ever (a FIFO) or never end (a link to /dev/zero). No file is read past the
// size it had when it was looked at plus kReadMargin, so a file that grows while it is read does
// not grow the archive without bound.

#include "services/sftp/archive_service.h"

#include <QString>

namespace QCoro {
template <typename T>
class Task;
}

namespace qo {

class SftpClient;

inline constexpr qint64 kFolderArchiveWarnBytes = 200LL * 1024 * 1024;
inline constexpr quint64 kReadMargin = 64 * 1024;

// The sum of the listed sizes below a folder (entries without a size count 0); folders are walked,
// links are not. A failed listing fails the whole sum.
QCoro::Task<qint64> remoteFolderTotalSize(SftpClient &sftp, QString path);
// Every regular file below `path`, named `prefix` + "/" + its relative path (no prefix: the
// relative path alone). Folders themselves are not entries.
QCoro::Task<ArchiveEntries> readRemoteFolder(SftpClient &sftp, QString path, QString prefix);
// One remote regular file, at most `limit` bytes.
QCoro::Task<QByteArray> readRemoteFileUpTo(SftpClient &sftp, QString path, quint64 limit);

}  // namespace qo
