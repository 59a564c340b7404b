#include "services/sftp/sftp_transfer.h"

#include "core/save_file.h"
#include "platform/ssh/completion.h"
#include "platform/ssh/sftp_client.h"

#include <QCoroTask>
#include <QFile>
#include <QSaveFile>

#include <cmath>
#include <vector>

namespace qo {

std::optional<double> transferSpeed(qint64 bytes, std::chrono::microseconds elapsed) {
    if (elapsed.count() <= 0) return std::nullopt;
    return double(bytes) / (double(elapsed.count()) / 1'000'000.0);
}

QString formatBytesPerSecond(double bytesPerSecond) {
    if (bytesPerSecond < 1024.0) return QString::number(std::llround(bytesPerSecond)) + QStringLiteral(" B");
    return formatScaledBytes(bytesPerSecond);
}

QString formatSpeed(std::optional<double> bytesPerSecond) {
    if (!bytesPerSecond) return QStringLiteral("\u2014");
    return formatBytesPerSecond(*bytesPerSecond) + QStringLiteral("/s");
}

namespace {

SshError sessionGone() { return SshError(SshErrorKind::disconnected, QStringLiteral("The SFTP session is closed")); }

// Closes a remote handle, ignoring a failure: used on the way out of a failure or a cancellation.
QCoro::Task<void> closeQuietly(QPointer<SftpClient> client, QByteArray handle) {
    if (!client || handle.isEmpty()) co_return;
    try {
        co_await client->closeFile(handle);
    } catch (...) {
    }
}

struct Lane {
    std::unique_ptr<SftpClient> client;
    QByteArray handle;
};

// Another channel writing into the remote file; none when it cannot be had.
QCoro::Task<Lane> openLane(QPointer<SftpClient> primary, QString remotePath) {
    Lane lane;
    try {
        if (!primary) co_return Lane{};
        lane.client = co_await primary->openSibling();
        lane.handle = co_await lane.client->openFile(remotePath, sftp::kOpenWrite);
    } catch (...) {
        co_return Lane{};
    }
    co_return lane;
}

}  // namespace

SftpTransfer::SftpTransfer(QString localPath, QString remotePath, SftpClient &client, qint64 size, bool download)
    : m_client(&client), m_size(size), m_localPath(std::move(localPath)), m_remotePath(std::move(remotePath)),
      m_download(download) {}

SftpTransfer::~SftpTransfer() = default;

std::unique_ptr<SftpTransfer> SftpTransfer::upload(QString localPath, QString remotePath, SftpClient &client,
                                                   qint64 size) {
    return std::unique_ptr<SftpTransfer>(
        new SftpTransfer(std::move(localPath), std::move(remotePath), client, size, false));
}

std::unique_ptr<SftpTransfer> SftpTransfer::download(QString localPath, QString remotePath, SftpClient &client,
                                                     qint64 size) {
    return std::unique_ptr<SftpTransfer>(
        new SftpTransfer(std::move(localPath), std::move(remotePath), client, size, true));
}

void SftpTransfer::emitSample(qint64 bytesDone) {
    if (m_progressClosed) return;
    const qint64 us = m_elapsedAtEnd >= 0 ? m_elapsedAtEnd : m_stopwatch.nsecsElapsed() / 1000;
    Q_EMIT progress(TransferProgress{bytesDone, m_size, std::chrono::microseconds(us)});
}

void SftpTransfer::closeProgress() {
    if (m_progressClosed) return;
    m_progressClosed = true;
    Q_EMIT progressClosed();
}

void SftpTransfer::discardLocal() {
    // A save file that is not committed removes its temporary file and leaves the target alone.
    if (!m_sink) return;
    m_sink->cancelWriting();
    m_sink.reset();
}

QCoro::Task<void> SftpTransfer::run() {
    if (m_started) throw std::logic_error("SftpTransfer::run called twice");
    m_started = true;
    m_done = std::make_shared<detail::Completion<void>>();
    auto done = m_done;
    m_stopwatch.start();
    std::exception_ptr error;
    if (!m_cancelled) {
        try {
            if (m_download) {
                co_await runDownload();
            } else {
                co_await runUpload();
            }
        } catch (...) {
            error = std::current_exception();
        }
    }
    m_finished = true;
    m_elapsedAtEnd = m_stopwatch.nsecsElapsed() / 1000;
    m_sink.reset();
    m_source.reset();
    closeProgress();
    done->succeed(detail::Unit{});
    // What goes wrong while a cancellation tears the transfer down is not the caller's failure.
    if (error && !m_cancelled) std::rethrow_exception(error);
}

QCoro::Task<void> SftpTransfer::cancel() {
    if (m_cancelled || m_finished) co_return;
    m_cancelled = true;
    if (!m_started) co_return;  // run() sees the flag and does nothing
    // The partial download goes at once; the run drains its requests and closes the handle.
    discardLocal();
    auto done = m_done;
    co_await done;
}

QCoro::Task<void> SftpTransfer::runDownload() {
    QPointer<SftpClient> client = m_client;
    if (!client) throw sessionGone();
    // Into a temporary file beside the target, renamed over it only on success.
    m_sink = std::make_unique<QSaveFile>(m_localPath);
    m_sink->setDirectWriteFallback(false);
    if (!m_sink->open(QIODevice::WriteOnly)) {
        const QString why = m_sink->errorString();
        m_sink.reset();
        throw TransferError(QStringLiteral("Cannot write %1: %2").arg(m_localPath, why));
    }
    QByteArray handle;
    try {
        handle = co_await client->openFile(m_remotePath, sftp::kOpenRead);
    } catch (...) {
        discardLocal();
        throw;
    }
    if (m_cancelled || !client) {
        co_await closeQuietly(client, handle);
        co_return;
    }
    qint64 received = 0;
    std::exception_ptr error;
    try {
        co_await client->readChunks(handle, 0, [&](const QByteArray &data) {
            if (m_cancelled || !m_sink) return false;
            if (m_sink->write(data) != data.size()) {
                m_localError = QStringLiteral("Cannot write %1: %2").arg(m_localPath, m_sink->errorString());
                return false;
            }
            received += data.size();
            emitSample(received);
            return true;
        });
        if (!client) throw sessionGone();
        if (!m_localError.isEmpty() && !m_cancelled) throw TransferError(m_localError);
    } catch (...) {
        error = std::current_exception();
    }
    if (m_cancelled) {
        discardLocal();
        co_await closeQuietly(client, handle);
        co_return;
    }
    if (error) {
        discardLocal();
        co_await closeQuietly(client, handle);
        std::rethrow_exception(error);
    }
    try {
        co_await client->closeFile(handle);
    } catch (...) {
        discardLocal();
        throw;
    }
    if (m_cancelled || !m_sink) co_return;
    if (const QString why = commitSaveFile(*m_sink); !why.isEmpty()) {
        m_sink.reset();
        throw TransferError(QStringLiteral("Cannot write %1: %2").arg(m_localPath, why));
    }
    m_sink.reset();
    emitSample(received);
}

QCoro::Task<void> SftpTransfer::uploadOver(SftpClient &client, QByteArray handle) {
    const qint64 chunkSize = client.writeChunkSize();
    auto next = [this, chunkSize]() -> std::optional<SftpWriteChunk> {
        if (m_cancelled || m_stopUpload || !m_source) return std::nullopt;
        QByteArray data = m_source->read(chunkSize);
        if (data.isEmpty()) {
            if (m_source->error() != QFileDevice::NoError && m_localError.isEmpty()) {
                m_localError = QStringLiteral("Cannot read %1: %2").arg(m_localPath, m_source->errorString());
                m_stopUpload = true;
            }
            return std::nullopt;
        }
        SftpWriteChunk chunk{quint64(m_nextOffset), std::move(data)};
        m_nextOffset += chunk.data.size();
        return chunk;
    };
    auto acked = [this](qint64 bytes) {
        m_acked += bytes;
        emitSample(m_acked);
    };
    try {
        co_await client.writeChunks(handle, next, acked);
    } catch (...) {
        m_stopUpload = true;
        throw;
    }
}

QCoro::Task<void> SftpTransfer::runUpload() {
    QPointer<SftpClient> client = m_client;
    if (!client) throw sessionGone();
    m_source = std::make_unique<QFile>(m_localPath);
    if (!m_source->open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        throw TransferError(QStringLiteral("Cannot read %1: %2").arg(m_localPath, m_source->errorString()));
    }
    const QByteArray handle =
        co_await client->openFile(m_remotePath, sftp::kOpenWrite | sftp::kOpenCreate | sftp::kOpenTruncate);

    // More channels for a large file, each with a handle of its own on the file just created, all
    // opened at once. One that cannot be opened (a server limiting sessions) is simply not used.
    std::vector<Lane> lanes;
    if (m_size >= kMultiChannelSize && !m_cancelled) {
        std::vector<QCoro::Task<Lane>> opening;
        for (int i = 1; i < kUploadChannels; ++i) opening.push_back(openLane(client, m_remotePath));
        for (auto &task : opening) {
            Lane lane = co_await std::move(task);
            if (lane.client) lanes.push_back(std::move(lane));
        }
    }
    if (!client) throw sessionGone();

    std::exception_ptr error;
    {
        std::vector<QCoro::Task<void>> running;
        running.push_back(uploadOver(*client, handle));
        for (Lane &lane : lanes) running.push_back(uploadOver(*lane.client, lane.handle));
        for (auto &task : running) {
            try {
                co_await std::move(task);
            } catch (...) {
                if (!error) error = std::current_exception();
            }
        }
    }
    if (!error && !m_localError.isEmpty()) error = std::make_exception_ptr(TransferError(m_localError));
    if (!error && !client) error = std::make_exception_ptr(sessionGone());

    for (Lane &lane : lanes) {
        co_await closeQuietly(lane.client.get(), lane.handle);
        lane.client->close();
    }
    lanes.clear();

    if (m_cancelled) {
        co_await closeQuietly(client, handle);
        if (client) {
            try {
                co_await client->removeFile(m_remotePath);
            } catch (...) {
            }
        }
        co_return;
    }
    if (error) {
        // The partly written file stays on the server.
        co_await closeQuietly(client, handle);
        std::rethrow_exception(error);
    }
    co_await client->closeFile(handle);
    emitSample(m_acked);
}

}  // namespace qo
