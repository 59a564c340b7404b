#pragma once

#include "platform/ssh/sftp_protocol.h"
#include "platform/ssh/ssh_types.h"

#include <QObject>
#include <QPointer>

#include <exception>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <memory>
#include <vector>

namespace qo {

class SshChannel;
class SshClient;

namespace detail {
template <typename T>
class Completion;
}

using SftpAttributes = sftp::Attributes;

struct SftpEntry {
    QString name;
    QString longName;
    SftpAttributes attributes;
};

// A status other than OK from the server; status() is the SFTP code (sftp::StatusCode).
class SftpError : public SshError {
public:
    SftpError(quint32 status, const QString &message) : SshError(SshErrorKind::sftp, message), m_status(status) {}
    quint32 status() const { return m_status; }

private:
    quint32 m_status;
};

// One block of a streamed write: its offset in the file and its bytes.
struct SftpWriteChunk {
    quint64 offset = 0;
    QByteArray data;
};

// An SFTP version 3 session spoken over an "sftp" subsystem channel of an SshClient. Every request
// goes out at once and is matched to its reply by id, so any number may be in flight: start
// several read() or write() calls before awaiting them and they pipeline. Paths are UTF-8.
// Failures throw SftpError (a status from the server) or SshError (the channel or connection).
class SftpClient : public QObject {
    Q_OBJECT
public:
    ~SftpClient() override;

    // Opens the subsystem on a logged-in client and agrees on version 3.
    static QCoro::Task<std::unique_ptr<SftpClient>> open(SshClient &client);
    // Another SFTP session over the same connection (its own channel and window), for work that one
    // channel's window would slow down. Throws once the connection is gone.
    QCoro::Task<std::unique_ptr<SftpClient>> openSibling();

    QCoro::Task<QString> realpath(QString path);
    // The entries of a folder without "." and "..".
    QCoro::Task<std::vector<SftpEntry>> list(QString path);
    QCoro::Task<SftpAttributes> stat(QString path);
    QCoro::Task<SftpAttributes> lstat(QString path);
    // The target a symbolic link points at.
    QCoro::Task<QString> readlink(QString path);
    QCoro::Task<void> rename(QString from, QString to);
    // Replaces `to` with `from` in one step, as rename(2) does, where the server offers it
    // (posix-rename@openssh.com); elsewhere a plain rename, which fails when `to` exists.
    QCoro::Task<void> replace(QString from, QString to);
    // Sets the permission bits (for example 0644).
    QCoro::Task<void> chmod(QString path, quint32 permissions);
    QCoro::Task<void> mkdir(QString path, quint32 permissions = 0755);
    QCoro::Task<void> removeFile(QString path);
    QCoro::Task<void> removeDirectory(QString path);

    // Files by handle. flags are sftp::OpenFlag values; the handle is the server's opaque token.
    QCoro::Task<QByteArray> openFile(QString path, quint32 flags, quint32 permissions = 0644);
    // Up to `length` bytes at `offset`; an empty result is the end of the file. A server may
    // answer with fewer bytes before the end.
    QCoro::Task<QByteArray> read(QByteArray handle, quint64 offset, quint32 length);
    QCoro::Task<void> write(QByteArray handle, quint64 offset, QByteArray data);
    QCoro::Task<SftpAttributes> fstat(QByteArray handle);
    QCoro::Task<void> closeFile(QByteArray handle);

    // Streams a file from `offset` towards `limit` (exclusive) with kReadAheadBytes in flight,
    // handing each block to `onChunk` in file order; a false answer stops the stream. Ends at the
    // end of the file, at `limit` or when stopped, once every reply in flight has come back (so the
    // handle may be closed right after). Gives the bytes handed over.
    QCoro::Task<quint64> readChunks(QByteArray handle, quint64 offset, std::function<bool(const QByteArray &)> onChunk,
                                    quint64 limit = std::numeric_limits<quint64>::max());
    // Writes the blocks `next` hands out (none: no more; best of writeChunkSize() bytes each) with
    // up to `maxInFlight` writes in flight (0: kWriteAheadBytes' worth), calling `acked` with each
    // block's size as the server confirms it. A failure stops the stream and is thrown once every
    // write in flight has come back.
    QCoro::Task<void> writeChunks(QByteArray handle, std::function<std::optional<SftpWriteChunk>()> next,
                                  std::function<void(qint64)> acked, int maxInFlight = 0);

    // A whole byte array into an open file from offset 0, with many writes in flight.
    QCoro::Task<void> writeAll(QByteArray handle, QByteArray data);

    // Whole files, with many requests in flight.
    QCoro::Task<QByteArray> readFile(QString path);
    // Creates or truncates the file, then writes `data`.
    QCoro::Task<void> writeFile(QString path, QByteArray data, quint32 permissions = 0644);

    // Closes a handle after work on it; `error` keeps the work's failure, else takes the close's
    // (a session gone meanwhile counts as one). The caller awaits it at once, so the reference
    // stays valid.
    static QCoro::Task<void> closeHandle(QPointer<SftpClient> self, QByteArray handle, std::exception_ptr &error);

    bool isOpen() const;
    void close();

    // The request size every server takes, and the largest used with a server that states higher
    // limits (OpenSSH takes reads and writes of up to 255 KiB).
    static constexpr quint32 kChunk = 32 * 1024;
    static constexpr quint32 kMaxChunk = 128 * 1024;
    // Writes in flight on one channel: 2 MiB, the receive window OpenSSH gives a channel.
    static constexpr qint64 kWriteAheadBytes = 2 * 1024 * 1024;
    static constexpr int kMaxInFlight = int(kWriteAheadBytes / kChunk);
    // Reads in flight: 6 MiB, enough to keep a 20 ms round trip busy at 300 MB/s; the worker's
    // 8 MiB receive window leaves room for the replies' framing.
    static constexpr qint64 kReadAheadBytes = 6 * 1024 * 1024;

    // Request sizes on this session: kChunk, or more when the server stated higher limits.
    quint32 readChunkSize() const { return m_readChunk; }
    quint32 writeChunkSize() const { return m_writeChunk; }

private:
    struct Reply {
        quint8 type = 0;
        QByteArray body;  // after the request id
    };
    using Pending = std::shared_ptr<detail::Completion<Reply>>;

    explicit SftpClient(std::unique_ptr<SshChannel> channel);
    // `tail` follows the payload in the packet (a write's data, which then need not be copied into
    // the payload first).
    Pending send(quint8 type, const sftp::Writer &payload, const QByteArray &tail = {});
    void onReadyRead();
    bool takeReplies(const QByteArray &buffer, qsizetype &pos, std::vector<std::pair<Pending, Reply>> &replies);
    void failAll(const QString &why);

    static void expectOk(const Reply &reply);
    static QByteArray expectHandle(const Reply &reply);
    static QByteArray expectData(Reply reply);  // empty at EOF
    Pending sendWrite(const QByteArray &handle, quint64 offset, const QByteArray &data);
    static std::vector<sftp::NameEntry> expectNames(const Reply &reply, bool eofIsEmpty);
    static SftpAttributes expectAttrs(const Reply &reply);

    QCoro::Task<SftpAttributes> statWith(quint8 type, QString path);
    QCoro::Task<void> askLimits();
    int readAhead() const;
    int writeAhead() const;
    // The one name a REALPATH or READLINK reply carries.
    QCoro::Task<QString> nameOf(quint8 type, QString path);
    QCoro::Task<void> simple(quint8 type, sftp::Writer payload);

    QPointer<SshClient> m_ssh;
    std::unique_ptr<SshChannel> m_channel;
    QByteArray m_buffer;
    quint32 m_nextId = 1;
    std::map<quint32, Pending> m_pending;
    std::shared_ptr<detail::Completion<quint32>> m_version;
    QString m_closedWhy;
    bool m_hasLimits = false;
    bool m_hasPosixRename = false;
    quint32 m_readChunk = kChunk;
    quint32 m_writeChunk = kChunk;
};

}  // namespace qo
