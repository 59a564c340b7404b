#pragma once

// Places an image picked in a terminal tab on the remote host, as /tmp/qo-img-<epoch ms>.<ext>
// readable by its owner only, and gives the path as one single-quoted shell word for the command
// bar. The service decides the name and checks the size; the writer does the remote work. The
// writer given by sftpImageWriter() creates the file exclusively with mode 0600 in the open
// request itself, so the file is never readable by others, not even for a moment, and a file or
// link another user planted under the name is never written through. A name that is taken is
// answered with RemoteNameTakenError, and the service tries the next millisecond.

#include <QByteArray>
#include <QPointer>
#include <QString>

#include <functional>
#include <stdexcept>

namespace QCoro {
template <typename T>
class Task;
}

namespace qo {

class SftpClient;
class SshClient;

class ImageTooLargeException : public std::runtime_error {
public:
    ImageTooLargeException(qint64 size, qint64 limit);
    qint64 size() const { return m_size; }
    qint64 limit() const { return m_limit; }
    // "ImageTooLargeException: 25.3 MB exceeds the 20.0 MB upload limit"
    QString text() const;

private:
    qint64 m_size;
    qint64 m_limit;
};

// The remote name exists already (a file or a link, anyone's).
class RemoteNameTakenError : public std::runtime_error {
public:
    explicit RemoteNameTakenError(const QString &path)
        : std::runtime_error(QStringLiteral("%1 exists already").arg(path).toStdString()) {}
};

struct ImageUploadResult {
    QString quotedPath;
};

// The extension to use: the lower-cased text after the last "." when it is 1 to 5 letters or
// digits, else "png".
QString sanitizeImageExtension(const QString &fileName);

class ImageUploadService {
public:
    static constexpr qint64 kMaxBytes = 20LL * 1024 * 1024;
    static constexpr quint32 kMode = 0600;
    // How many following milliseconds are tried when names are taken.
    static constexpr int kNameAttempts = 64;

    // Writes `bytes` to a new file at `path` with permission bits `mode`; throws RemoteNameTakenError
    // when the name exists.
    using Writer = std::function<QCoro::Task<void>(QString path, QByteArray bytes, quint32 mode)>;

    // `clock` gives the current time in milliseconds since the epoch.
    explicit ImageUploadService(std::function<qint64()> clock = {});

    // Throws std::invalid_argument for an empty image, ImageTooLargeException above 20 MiB (nothing
    // is written then), and the writer's failure unchanged.
    QCoro::Task<ImageUploadResult> upload(QByteArray bytes, QString fileName, Writer writer);

    static QString remotePathFor(qint64 epochMs, const QString &extension);

private:
    std::function<qint64()> m_clock;
};

// Creates `path` exclusively with `mode` in the open request, writes the bytes and closes it.
QCoro::Task<void> writeNewRemoteFile(SftpClient &sftp, QString path, QByteArray bytes, quint32 mode);
// A writer over an SFTP channel of its own on `ssh`, closed when the write ends.
ImageUploadService::Writer sftpImageWriter(SshClient &ssh);

}  // namespace qo
