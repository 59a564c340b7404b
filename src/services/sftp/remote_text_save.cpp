#include "services/sftp/remote_text_save.h"

#include "platform/ssh/sftp_client.h"
#include "platform/ssh/sftp_protocol.h"

#include <QCoroTask>

#include <optional>

namespace qo {

namespace {

constexpr quint32 kDefaultMode = 0644;
constexpr quint32 kPermissionBits = 07777;

QString errorText(const std::exception &e) { return QString::fromUtf8(e.what()); }

QCoro::Task<std::optional<SftpAttributes>> statOrNone(SftpClient &sftp, QString path) {
    try {
        co_return co_await sftp.lstat(path);
    } catch (const SftpError &) {
        co_return std::nullopt;
    }
}

// The temporary name is taken: remove what is there when it is a regular file of the user (a
// leftover of an earlier save), else refuse. The user is the owner of the login's home folder.
QCoro::Task<void> clearLeftover(SftpClient &sftp, QString temporary) {
    const std::optional<SftpAttributes> there = co_await statOrNone(sftp, temporary);
    if (!there) co_return;  // gone meanwhile: the next exclusive open decides
    std::optional<quint32> user;
    try {
        const QString home = co_await sftp.realpath(QStringLiteral("."));
        user = (co_await sftp.stat(home)).uid;
    } catch (const SftpError &) {
    }
    if (!there->isRegularFile() || !user || there->uid != user)
        throw RemoteTextSaveError(RemoteTextSaveError::Kind::tempInTheWay, {}, temporary);
    co_await sftp.removeFile(temporary);
}

QCoro::Task<QByteArray> openExclusive(SftpClient &sftp, QString temporary, quint32 mode) {
    const quint32 flags = sftp::kOpenWrite | sftp::kOpenCreate | sftp::kOpenExclusive;
    try {
        co_return co_await sftp.openFile(temporary, flags, mode);
    } catch (const SftpError &) {
        // Most often the name is taken by an earlier save; anything else fails again below.
    }
    co_await clearLeftover(sftp, temporary);
    co_return co_await sftp.openFile(temporary, flags, mode);
}

}  // namespace

RemoteTextSaveError::RemoteTextSaveError(Kind kind, QString detail, QString temporaryPath)
    : std::runtime_error(detail.isEmpty() ? temporaryPath.toStdString() : detail.toStdString()), m_kind(kind),
      m_detail(std::move(detail)), m_temporaryPath(std::move(temporaryPath)) {}

QString remoteTextTemporaryPath(const QString &path) { return path + QStringLiteral(".quillorbit-tmp"); }

QCoro::Task<void> saveRemoteTextFile(SftpClient &sftp, QString linkOrPath, QByteArray bytes, RemoteRename rename) {
    QString path = linkOrPath;
    QString temporary = remoteTextTemporaryPath(path);
    bool written = false;
    try {
        std::optional<SftpAttributes> original = co_await statOrNone(sftp, path);
        // The editor read a link's target, so the save goes to the target: replacing the link by a
        // regular file would cut it and leave the target with the old text.
        if (original && original->isSymlink()) {
            path = co_await sftp.realpath(path);
            temporary = remoteTextTemporaryPath(path);
            original = co_await statOrNone(sftp, path);
        }
        const quint32 mode =
            original && original->permissions ? (*original->permissions & kPermissionBits) : kDefaultMode;

        QByteArray handle = co_await openExclusive(sftp, temporary, mode);
        std::exception_ptr writeError;
        try {
            co_await sftp.writeAll(handle, bytes);
        } catch (...) {
            writeError = std::current_exception();
        }
        co_await sftp.closeFile(handle);
        if (writeError) std::rethrow_exception(writeError);
        written = true;
        co_await sftp.chmod(temporary, mode);
    } catch (const RemoteTextSaveError &) {
        throw;
    } catch (const std::exception &e) {
        throw RemoteTextSaveError(RemoteTextSaveError::Kind::failed, errorText(e), written ? temporary : QString());
    }

    try {
        co_await sftp.removeFile(path);
    } catch (const SftpError &) {
        // The file may be gone already or the server may refuse: the rename decides.
    }
    QString renameError;
    try {
        if (rename)
            co_await rename(temporary, path);
        else
            co_await sftp.rename(temporary, path);
        co_return;
    } catch (const std::exception &e) {
        renameError = errorText(e);
    }
    // The old file still there means the temporary file is a spare copy; otherwise it is the only one.
    const bool oldStillThere = (co_await statOrNone(sftp, path)).has_value();
    if (!oldStillThere)
        throw RemoteTextSaveError(RemoteTextSaveError::Kind::renameFailedKeptTemporary, renameError, temporary);
    try {
        co_await sftp.removeFile(temporary);
    } catch (const std::exception &) {
    }
    throw RemoteTextSaveError(RemoteTextSaveError::Kind::failed, renameError, {});
}

}  // namespace qo
