#include "services/sftp/image_upload_service.h"

#include "platform/ssh/sftp_client.h"
#include "platform/ssh/ssh_client.h"
#include "utils/files/remote_path.h"
#include "utils/shell/shell_quote.h"

#include <QCoroTask>
#include <QDateTime>
#include <QRegularExpression>

namespace qo {

ImageTooLargeException::ImageTooLargeException(qint64 size, qint64 limit)
    : std::runtime_error(QStringLiteral("ImageTooLargeException: %1 exceeds the %2 upload limit")
                             .arg(formatBytes(size), formatBytes(limit))
                             .toStdString()),
      m_size(size), m_limit(limit) {}

QString ImageTooLargeException::text() const { return QString::fromStdString(what()); }

QString sanitizeImageExtension(const QString &fileName) {
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    if (dot < 0 || dot == fileName.size() - 1) return QStringLiteral("png");
    const QString ext = fileName.mid(dot + 1).toLower();
    static const QRegularExpression kPattern(QStringLiteral("^[a-z0-9]{1,5}$"));
    return kPattern.match(ext).hasMatch() ? ext : QStringLiteral("png");
}

ImageUploadService::ImageUploadService(std::function<qint64()> clock) : m_clock(std::move(clock)) {
    if (!m_clock) m_clock = [] { return QDateTime::currentMSecsSinceEpoch(); };
}

QString ImageUploadService::remotePathFor(qint64 epochMs, const QString &extension) {
    return QStringLiteral("/tmp/qo-img-") + QString::number(epochMs) + QLatin1Char('.') + extension;
}

QCoro::Task<ImageUploadResult> ImageUploadService::upload(QByteArray bytes, QString fileName, Writer writer) {
    if (bytes.isEmpty()) throw std::invalid_argument("bytes: cannot upload an empty image");
    if (bytes.size() > kMaxBytes) throw ImageTooLargeException(bytes.size(), kMaxBytes);
    const QString extension = sanitizeImageExtension(fileName);
    const qint64 start = m_clock();
    for (int attempt = 0;; ++attempt) {
        const QString path = remotePathFor(start + attempt, extension);
        try {
            co_await writer(path, bytes, kMode);
        } catch (const RemoteNameTakenError &) {
            if (attempt + 1 >= kNameAttempts) throw;
            continue;
        }
        co_return ImageUploadResult{singleQuote(path)};
    }
}

QCoro::Task<void> writeNewRemoteFile(SftpClient &sftp, QString path, QByteArray bytes, quint32 mode) {
    QPointer<SftpClient> client(&sftp);
    QByteArray handle;
    std::exception_ptr refused;
    try {
        handle = co_await sftp.openFile(path, sftp::kOpenWrite | sftp::kOpenCreate | sftp::kOpenExclusive, mode);
    } catch (const SftpError &) {
        refused = std::current_exception();
    }
    if (refused) {
        // SFTP version 3 has no "exists" status (OpenSSH answers a plain failure): look.
        bool exists = false;
        if (client) {
            try {
                co_await client->lstat(path);
                exists = true;
            } catch (...) {
            }
        }
        if (exists) throw RemoteNameTakenError(path);
        std::rethrow_exception(refused);  // another reason, such as no right to write there
    }
    std::exception_ptr error;
    try {
        if (!client) throw SshError(SshErrorKind::disconnected, QStringLiteral("The SFTP session is closed"));
        co_await client->writeAll(handle, bytes);
    } catch (...) {
        error = std::current_exception();
    }
    co_await SftpClient::closeHandle(client, handle, error);
    if (error) std::rethrow_exception(error);
}

namespace {

QCoro::Task<void> writeOverOwnChannel(QPointer<SshClient> client, QString path, QByteArray bytes, quint32 mode) {
    if (!client) throw SshError(SshErrorKind::disconnected, QStringLiteral("The connection is closed"));
    std::unique_ptr<SftpClient> sftp = co_await SftpClient::open(*client);
    std::exception_ptr error;
    try {
        co_await writeNewRemoteFile(*sftp, path, bytes, mode);
    } catch (...) {
        error = std::current_exception();
    }
    sftp->close();
    if (error) std::rethrow_exception(error);
}

}  // namespace

ImageUploadService::Writer sftpImageWriter(SshClient &ssh) {
    QPointer<SshClient> client(&ssh);
    return [client](QString path, QByteArray bytes, quint32 mode) {
        return writeOverOwnChannel(client, std::move(path), std::move(bytes), mode);
    };
}

}  // namespace qo
