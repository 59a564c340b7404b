#pragma once

// Writes an edited remote text file back the way the editor saves: into a temporary file beside it
// (PATH.quillorbit-tmp), then the old file is removed and the temporary one renamed over it, so a
// failed write never leaves a half-written file under the real name.
//
// What keeps the user's file safe:
// - The temporary file is created exclusively, with the permission bits of the file it replaces
//   (a 0600 file of secrets stays 0600, a script keeps its execute bit); the bits are set again
//   after the write because the server's umask may have taken some away.
// - A leftover temporary file is removed only when it is a regular file owned by the user; a link or
//   anyone else's file under that name stops the save with TempInTheWay.
// - When the rename fails after the old file was removed, the temporary file is the only copy: it is
//   kept, and the error (RenameFailedKeptTemporary) names it. While the old file is still there the
//   temporary file is removed.
//
//   co_await saveRemoteTextFile(sftp, "/srv/app.conf", bytes);   // throws RemoteTextSaveError

#include <QByteArray>
#include <QString>

#include <functional>
#include <stdexcept>

namespace QCoro {
template <typename T>
class Task;
}

namespace qo {

class SftpClient;

class RemoteTextSaveError : public std::runtime_error {
public:
    enum class Kind {
        // The server refused a step; detail holds its text.
        failed,
        // The temporary path holds something that is not a regular file of the user.
        tempInTheWay,
        // The rename failed and the old file is gone: the text lives on in the temporary file.
        renameFailedKeptTemporary,
    };
    RemoteTextSaveError(Kind kind, QString detail, QString temporaryPath);
    Kind kind() const { return m_kind; }
    const QString &detail() const { return m_detail; }
    const QString &temporaryPath() const { return m_temporaryPath; }

private:
    Kind m_kind;
    QString m_detail;
    QString m_temporaryPath;
};

// PATH.quillorbit-tmp
QString remoteTextTemporaryPath(const QString &path);

// Renames `from` to `to` on the server (SftpClient::rename unless a test stands in for it).
using RemoteRename = std::function<QCoro::Task<void>(QString from, QString to)>;

// Saves `bytes` as the file at `path`; a link is saved through to the file it points at (the
// temporary file goes beside that file) and stays a link. Throws RemoteTextSaveError.
QCoro::Task<void> saveRemoteTextFile(SftpClient &sftp, QString path, QByteArray bytes, RemoteRename rename = {});

}  // namespace qo
