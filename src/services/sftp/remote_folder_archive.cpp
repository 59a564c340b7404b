#include "services/sftp/remote_folder_archive.h"

#include "platform/ssh/sftp_client.h"
#include "utils/files/remote_path.h"

#include <QCoroTask>
#include <QPointer>

#include <limits>

namespace qo {

QCoro::Task<qint64> remoteFolderTotalSize(SftpClient &sftp, QString path) {
    QPointer<SftpClient> client(&sftp);
    const std::vector<SftpEntry> entries = co_await sftp.list(path);
    qint64 total = 0;
    for (const SftpEntry &entry : entries) {
        if (!client) throw SshError(SshErrorKind::disconnected, QStringLiteral("The SFTP session is closed"));
        if (entry.attributes.isDirectory()) {
            total += co_await remoteFolderTotalSize(*client, RemotePath::join(path, entry.name));
        } else {
            total += qint64(entry.attributes.size.value_or(0));
        }
    }
    co_return total;
}

QCoro::Task<QByteArray> readRemoteFileUpTo(SftpClient &sftp, QString path, quint64 limit) {
    QPointer<SftpClient> client(&sftp);
    const QByteArray handle = co_await sftp.openFile(path, sftp::kOpenRead);
    QByteArray data;
    if (limit < quint64(std::numeric_limits<int>::max())) data.reserve(qsizetype(limit));
    std::exception_ptr error;
    try {
        if (!client) throw SshError(SshErrorKind::disconnected, QStringLiteral("The SFTP session is closed"));
        co_await client->readChunks(
            handle, 0,
            [&data](const QByteArray &chunk) {
                data.append(chunk);
                return true;
            },
            limit);
    } catch (...) {
        error = std::current_exception();
    }
    co_await SftpClient::closeHandle(client, handle, error);
    if (error) std::rethrow_exception(error);
    data.squeeze();
    co_return data;
}

QCoro::Task<ArchiveEntries> readRemoteFolder(SftpClient &sftp, QString path, QString prefix) {
    QPointer<SftpClient> client(&sftp);
    auto gone = [] { return SshError(SshErrorKind::disconnected, QStringLiteral("The SFTP session is closed")); };
    ArchiveEntries out;
    const std::vector<SftpEntry> entries = co_await sftp.list(path);
    for (const SftpEntry &entry : entries) {
        if (!client) throw gone();
        const QString child = RemotePath::join(path, entry.name);
        const QString name = prefix.isEmpty() ? entry.name : prefix + QLatin1Char('/') + entry.name;
        SftpAttributes attributes = entry.attributes;
        // A listing without a mode says nothing about the type: ask for it.
        if (!attributes.permissions) attributes = co_await client->lstat(child);
        if (!client) throw gone();
        if (attributes.isDirectory()) {
            out.putAll(co_await readRemoteFolder(*client, child, name));
            continue;
        }
        if (attributes.isSymlink()) {
            // Followed only to a regular file; a dangling link or one to anything else is left out.
            try {
                attributes = co_await client->stat(child);
            } catch (const SftpError &) {
                continue;
            }
            if (!client) throw gone();
        }
        if (!attributes.isRegularFile()) continue;
        const quint64 size = attributes.size.value_or(0);
        out.put(name, co_await readRemoteFileUpTo(*client, child, size + kReadMargin));
    }
    co_return out;
}

}  // namespace qo
