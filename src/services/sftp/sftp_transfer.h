#pragma once

// SftpTransfer moves one large file between the local disk and the remote host over an open SFTP
// session, reports its progress as a stream of TransferProgress samples and can be cancelled
// mid-way. Use it in this order: create it with upload() or download(), connect to progress() and
// progressClosed(), co_await run() once, and read cancelled() afterwards to tell a success from a
// cancellation (a failure throws from run()). cancel() may come at any time, as often as wanted.
//
// A download writes into a temporary file beside the target and renames it over the target only
// once everything arrived: a failed or cancelled download leaves the file it would have replaced
// as it was. A cancelled upload removes the remote file; a failed one leaves it. A large upload
// goes over several SFTP channels at once, since one channel's window caps its speed.
//
// Everything runs on the UI thread's event loop; the engine starts no threads.

#include "utils/files/remote_path.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>

namespace QCoro {
template <typename T>
class Task;
}

class QFile;
class QSaveFile;

namespace qo {

class SftpClient;

namespace detail {
template <typename T>
class Completion;
}

// A local file that cannot be read or written during a transfer; what() names the file and why.
class TransferError : public std::runtime_error {
public:
    explicit TransferError(const QString &message) : std::runtime_error(message.toStdString()) {}
};

// Bytes per second from bytes moved and the time it took; none while no time has passed.
std::optional<double> transferSpeed(qint64 bytes, std::chrono::microseconds elapsed);
// A rate as formatBytes writes sizes, without "/s"; below 1024 rounded to whole bytes.
QString formatBytesPerSecond(double bytesPerSecond);
// "512.0 KB/s", or "—" when no rate is known.
QString formatSpeed(std::optional<double> bytesPerSecond);

// One progress sample.
struct TransferProgress {
    qint64 bytesDone = 0;   // for an upload: bytes the server has acknowledged
    qint64 totalBytes = 0;  // the size the transfer was created with
    std::chrono::microseconds elapsed{0};

    std::optional<double> bytesPerSecond() const { return transferSpeed(bytesDone, elapsed); }
};

class SftpTransfer : public QObject {
    Q_OBJECT
public:
    // Uploads of at least this size go over several channels.
    static constexpr qint64 kMultiChannelSize = 8 * 1024 * 1024;
    static constexpr int kUploadChannels = 4;

    // `size` is the local file's size for an upload and the listed remote size for a download.
    static std::unique_ptr<SftpTransfer> upload(QString localPath, QString remotePath, SftpClient &client, qint64 size);
    static std::unique_ptr<SftpTransfer> download(QString localPath, QString remotePath, SftpClient &client,
                                                  qint64 size);
    ~SftpTransfer() override;

    // Performs the transfer; completes normally on success and after a cancellation, throws the
    // underlying error on failure. Call once; the object must outlive it.
    QCoro::Task<void> run();
    // Stops a running transfer and removes the partial file; completes once that is done. Does
    // nothing once the transfer is cancelled or finished.
    QCoro::Task<void> cancel();

    bool cancelled() const { return m_cancelled; }
    bool isFinished() const { return m_finished; }
    bool isDownload() const { return m_download; }
    qint64 size() const { return m_size; }
    QString localPath() const { return m_localPath; }
    QString remotePath() const { return m_remotePath; }

Q_SIGNALS:
    // One sample per block received or acknowledged, and a final one on success.
    void progress(const qo::TransferProgress &sample);
    // The stream of samples ended (success, failure or cancellation); no sample follows.
    void progressClosed();

private:
    SftpTransfer(QString localPath, QString remotePath, SftpClient &client, qint64 size, bool download);
    QCoro::Task<void> runDownload();
    QCoro::Task<void> runUpload();
    QCoro::Task<void> uploadOver(SftpClient &client, QByteArray handle);
    void emitSample(qint64 bytesDone);
    void closeProgress();
    void discardLocal();

    QPointer<SftpClient> m_client;
    const qint64 m_size;
    const QString m_localPath;
    const QString m_remotePath;
    const bool m_download;
    QElapsedTimer m_stopwatch;
    qint64 m_elapsedAtEnd = -1;  // microseconds, once stopped
    bool m_started = false;
    bool m_cancelled = false;
    bool m_finished = false;
    bool m_progressClosed = false;
    std::unique_ptr<QSaveFile> m_sink;  // download
    std::unique_ptr<QFile> m_source;    // upload
    qint64 m_nextOffset = 0;            // upload: the next block to hand out
    qint64 m_acked = 0;
    bool m_stopUpload = false;          // a channel failed or the local read did: the others stop
    QString m_localError;
    std::shared_ptr<detail::Completion<void>> m_done;  // completed when run() has cleaned up
};

}  // namespace qo

Q_DECLARE_METATYPE(qo::TransferProgress)
