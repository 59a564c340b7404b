#include "services/sftp/remote_folder_archive.h"

#include "platform/ssh/sftp_client.h"
#include "utils/files/remote_path.h"

#include <QCoroTask>
#include <QPointer>
#include <QSet>

#include <algorithm>
#include <limits>

namespace qo {

namespace {

SshError gone() { return SshError(SshErrorKind::disconnected, QStringLiteral("The SFTP session is closed")); }

// One walk's state, shared by the folders of its recursion.
struct Walk {
    QPointer<SftpClient> client;
    FolderWalkOptions options;
    bool reading = false;  // reads the files, or only sums their listed sizes
    FolderWalkProgress progress;
    qint64 entries = 0;
    QSet<QString> seen;  // realpaths of the folders walked
    ArchiveEntries out;

    SftpClient &sftp() {
        if (!client) throw gone();
        return *client;
    }
    void checkCancel() const {
        if (options.cancelled && options.cancelled()) {
            throw FolderWalkError(FolderWalkError::Reason::cancelled, QStringLiteral("Cancelled"));
        }
    }
    void report() const {
        if (options.onProgress) options.onProgress(progress);
    }
    void addBytes(qint64 bytes) {
        progress.bytes += bytes;
        if (progress.bytes > options.maxBytes) {
            throw FolderWalkError(FolderWalkError::Reason::tooLarge,
                                  QStringLiteral("The folder holds more than %1 of files; nothing was saved")
                                      .arg(formatBytes(options.maxBytes)));
        }
    }
    void countEntry() {
        if (++entries > options.maxEntries) {
            throw FolderWalkError(FolderWalkError::Reason::tooManyEntries,
                                  QStringLiteral("The folder holds more than %1 entries; nothing was saved")
                                      .arg(options.maxEntries));
        }
    }
};

// Lists `path` (`depth` folders below the start) and goes on into its folders; files are summed or
// read as the walk says.
QCoro::Task<void> walkFolder(Walk &walk, QString path, QString prefix, int depth) {
    if (depth > walk.options.maxDepth) {
        throw FolderWalkError(FolderWalkError::Reason::tooDeep,
                              QStringLiteral("The folder is nested more than %1 levels deep (at %2); nothing was saved")
                                  .arg(walk.options.maxDepth)
                                  .arg(path));
    }
    walk.checkCancel();
    // The same folder reached again (a loop through a mount or a server's own links): its files are in.
    auto resolving = walk.sftp().realpath(path);
    const QString real = co_await std::move(resolving);
    if (walk.seen.contains(real)) co_return;
    walk.seen.insert(real);
    walk.checkCancel();
    auto listing = walk.sftp().list(path);
    const std::vector<SftpEntry> entries = co_await std::move(listing);
    ++walk.progress.folders;
    walk.report();
    for (const SftpEntry &entry : entries) {
        walk.countEntry();
        walk.checkCancel();
        const QString child = RemotePath::join(path, entry.name);
        const QString name = prefix.isEmpty() ? entry.name : prefix + QLatin1Char('/') + entry.name;
        SftpAttributes attributes = entry.attributes;
        if (!walk.reading) {
            if (attributes.isDirectory()) {
                auto walking = walkFolder(walk, child, name, depth + 1);
                co_await std::move(walking);
            } else {
                walk.addBytes(qint64(attributes.size.value_or(0)));
            }
            continue;
        }
        // A listing without a mode says nothing about the type: ask for it.
        if (!attributes.permissions) {
            auto looking = walk.sftp().lstat(child);
            attributes = co_await std::move(looking);
        }
        if (attributes.isDirectory()) {
            auto walking = walkFolder(walk, child, name, depth + 1);
            co_await std::move(walking);
            continue;
        }
        if (attributes.isSymlink()) {
            // Followed only to a regular file; a dangling link or one to anything else is left out.
            try {
                auto following = walk.sftp().stat(child);
                attributes = co_await std::move(following);
            } catch (const SftpError &) {
                continue;
            }
        }
        if (!attributes.isRegularFile()) continue;
        const quint64 size = attributes.size.value_or(0);
        walk.checkCancel();
        // What is left of the bound, so that a file that grew cannot pass it either.
        const quint64 room = quint64(std::max<qint64>(0, walk.options.maxBytes - walk.progress.bytes)) + 1;
        auto reading = readRemoteFileUpTo(walk.sftp(), child, std::min(size + kReadMargin, room));
        QByteArray bytes = co_await std::move(reading);
        walk.addBytes(bytes.size());
        ++walk.progress.files;
        walk.out.put(name, std::move(bytes));
        walk.report();
    }
    if (!walk.reading) walk.report();  // the sizes of this folder's files are in
}

}  // namespace

QCoro::Task<qint64> remoteFolderTotalSize(SftpClient &sftp, QString path, FolderWalkOptions options) {
    Walk walk;
    walk.client = &sftp;
    walk.options = std::move(options);
    auto walking = walkFolder(walk, path, QString(), 0);
    co_await std::move(walking);
    co_return walk.progress.bytes;
}

QCoro::Task<QByteArray> readRemoteFileUpTo(SftpClient &sftp, QString path, quint64 limit) {
    QPointer<SftpClient> client(&sftp);
    const QByteArray handle = co_await sftp.openFile(path, sftp::kOpenRead);
    QByteArray data;
    if (limit < quint64(std::numeric_limits<int>::max())) data.reserve(qsizetype(limit));
    std::exception_ptr error;
    try {
        if (!client) throw gone();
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

QCoro::Task<ArchiveEntries> readRemoteFolder(SftpClient &sftp, QString path, QString prefix, FolderWalkOptions options) {
    Walk walk;
    walk.client = &sftp;
    walk.options = std::move(options);
    walk.reading = true;
    auto walking = walkFolder(walk, path, prefix, 0);
    co_await std::move(walking);
    co_return std::move(walk.out);
}

}  // namespace qo
