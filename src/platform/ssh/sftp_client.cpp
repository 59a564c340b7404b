#include "platform/ssh/sftp_client.h"

#include "platform/ssh/completion.h"
#include "platform/ssh/ssh_channel.h"
#include "platform/ssh/ssh_client.h"

#include <QCoroTask>
#include <QPointer>
#include <QtEndian>

#include <deque>

namespace qo {

namespace {

using sftp::Reader;
using sftp::Writer;

QByteArray utf8(const QString &s) { return s.toUtf8(); }

SftpAttributes withPermissions(quint32 permissions) {
    SftpAttributes a;
    a.permissions = permissions;
    return a;
}

SshError goneError() { return SshError(SshErrorKind::disconnected, QStringLiteral("The SFTP session is closed")); }

}  // namespace

SftpClient::SftpClient(std::unique_ptr<SshChannel> channel) : m_channel(std::move(channel)) {
    QObject::connect(m_channel.get(), &SshChannel::readyRead, this, &SftpClient::onReadyRead);
    QObject::connect(m_channel.get(), &SshChannel::finished, this, [this] {
        failAll(m_channel->errorText().isEmpty() ? QStringLiteral("The SFTP channel closed") : m_channel->errorText());
    });
}

SftpClient::~SftpClient() {
    // Waiting coroutines learn of the end later, on a clean stack, when this object is gone.
    auto pending = std::exchange(m_pending, {});
    for (auto &entry : pending) {
        detail::postToUi([done = entry.second] { done->fail(std::make_exception_ptr(goneError())); });
    }
    if (m_version) {
        detail::postToUi([done = m_version] { done->fail(std::make_exception_ptr(goneError())); });
    }
    QObject::disconnect(m_channel.get(), nullptr, this, nullptr);
}

QCoro::Task<std::unique_ptr<SftpClient>> SftpClient::open(SshClient &client) {
    std::unique_ptr<SshChannel> channel = co_await client.openSubsystem(QStringLiteral("sftp"));
    std::unique_ptr<SftpClient> sftp(new SftpClient(std::move(channel)));
    sftp->m_ssh = &client;
    sftp->m_version = std::make_shared<detail::Completion<quint32>>();
    auto version = sftp->m_version;
    sftp->m_channel->write(Writer().u8(sftp::kInit).u32(3).packet());
    const quint32 agreed = co_await version;
    if (agreed < 3) {
        throw SshError(SshErrorKind::channelFailed, QStringLiteral("The server speaks SFTP version %1").arg(agreed));
    }
    if (sftp->m_hasLimits) co_await sftp->askLimits();
    co_return sftp;
}

QCoro::Task<void> SftpClient::askLimits() {
    // A server that states its limits takes larger reads and writes: fewer requests for the same
    // bytes, so less work per byte on both sides. Capped so that one reply stays well inside a
    // packet; a server that states nothing keeps the 32 KiB every server takes.
    const Reply reply = co_await send(sftp::kExtended, Writer().string("limits@openssh.com"));
    if (reply.type != sftp::kExtendedReply) co_return;
    Reader r(reply.body);
    r.u64();  // packet length
    const quint64 readLength = r.u64();
    const quint64 writeLength = r.u64();
    if (!r.ok()) co_return;
    auto pick = [](quint64 stated) {
        return stated == 0 ? kChunk : quint32(std::clamp<quint64>(stated, kChunk, kMaxChunk));
    };
    m_readChunk = pick(readLength);
    m_writeChunk = pick(writeLength);
}

int SftpClient::readAhead() const { return std::max(8, int(kReadAheadBytes / m_readChunk)); }

int SftpClient::writeAhead() const { return std::max(8, int(kWriteAheadBytes / m_writeChunk)); }

QCoro::Task<std::unique_ptr<SftpClient>> SftpClient::openSibling() {
    QPointer<SshClient> ssh = m_ssh;
    if (!ssh || !isOpen()) throw goneError();
    co_return co_await open(*ssh);
}

bool SftpClient::isOpen() const { return m_channel && !m_channel->isFinished() && m_closedWhy.isEmpty(); }

void SftpClient::close() {
    if (!m_closedWhy.isEmpty()) return;
    m_channel->close();
    failAll(QStringLiteral("The SFTP session is closed"));
}

SftpClient::Pending SftpClient::send(quint8 type, const Writer &payload, const QByteArray &tail) {
    auto done = std::make_shared<detail::Completion<Reply>>();
    if (!isOpen()) {
        done->fail(std::make_exception_ptr(SshError(SshErrorKind::disconnected,
                                                    m_closedWhy.isEmpty() ? goneError().message() : m_closedWhy)));
        return done;
    }
    const quint32 id = m_nextId++;
    m_pending.emplace(id, done);
    // Length, type and id ahead of the body and its tail, each copied once into the packet.
    const QByteArray &body = payload.body();
    const qsizetype length = 5 + body.size() + tail.size();
    QByteArray packet;
    packet.reserve(4 + length);
    char head[9];
    qToBigEndian(quint32(length), head);
    head[4] = char(type);
    qToBigEndian(id, head + 5);
    packet.append(head, 9);
    packet.append(body);
    packet.append(tail);
    m_channel->write(packet);
    return done;
}

// Takes the whole packets of `buffer` from `pos` on, in place: a reply's body is the one copy made
// of its bytes. Leaves `pos` at the first incomplete packet; false for a malformed stream.
bool SftpClient::takeReplies(const QByteArray &buffer, qsizetype &pos, std::vector<std::pair<Pending, Reply>> &replies) {
    bool error = false;
    while (const std::optional<sftp::PacketSpan> span = sftp::nextPacket(buffer, pos, error)) {
        const char *packet = buffer.constData() + span->offset;
        const quint8 type = quint8(packet[0]);
        if (m_version) {
            if (type != sftp::kVersion || span->length < 5) return false;
            const quint32 version = qFromBigEndian<quint32>(packet + 1);
            // Extension pairs follow the version: name and data.
            Reader extensions(QByteArray(packet + 5, span->length - 5));
            while (!extensions.atEnd()) {
                const QByteArray name = extensions.string();
                extensions.string();
                if (!extensions.ok()) break;
                if (name == "limits@openssh.com") m_hasLimits = true;
                if (name == "posix-rename@openssh.com") m_hasPosixRename = true;
            }
            detail::postToUi([done = std::exchange(m_version, {}), version] { done->succeed(version); });
            continue;
        }
        if (span->length < 5) return false;
        const quint32 id = qFromBigEndian<quint32>(packet + 1);
        auto it = m_pending.find(id);
        if (it == m_pending.end()) return false;
        replies.emplace_back(it->second, Reply{type, QByteArray(packet + 5, span->length - 5)});
        m_pending.erase(it);
    }
    return !error;
}

void SftpClient::onReadyRead() {
    const QByteArray chunk = m_channel->readAll();
    std::vector<std::pair<Pending, Reply>> replies;
    bool ok = true;
    qsizetype pos = 0;
    // A packet cut at the end of the last delivery is completed first with just the bytes it
    // lacks; the rest is taken from the new bytes where they lie.
    if (!m_buffer.isEmpty()) {
        if (m_buffer.size() < 4) {
            const qsizetype take = std::min<qsizetype>(4 - m_buffer.size(), chunk.size());
            m_buffer.append(chunk.constData(), take);
            pos = take;
        }
        if (m_buffer.size() >= 4) {
            const quint32 length = qFromBigEndian<quint32>(m_buffer.constData());
            if (length == 0 || length > sftp::kMaxPacket) {
                ok = false;
            } else {
                const qsizetype take =
                    std::min<qsizetype>(qsizetype(length) + 4 - m_buffer.size(), chunk.size() - pos);
                m_buffer.append(chunk.constData() + pos, take);
                pos += take;
                qsizetype at = 0;
                ok = takeReplies(m_buffer, at, replies);
                if (at == m_buffer.size()) m_buffer.clear();
            }
        }
    }
    if (ok && m_buffer.isEmpty()) {
        ok = takeReplies(chunk, pos, replies);
        if (ok && pos < chunk.size()) m_buffer = chunk.mid(pos);
    }
    // The completions resume their coroutines, which may close or delete this object: nothing
    // below touches it unless it is still there.
    QPointer<SftpClient> self(this);
    for (auto &[done, reply] : replies) done->succeed(std::move(reply));
    if (!ok && self) {
        m_channel->close();
        failAll(QStringLiteral("The server sent a malformed SFTP reply"));
    }
}

void SftpClient::failAll(const QString &why) {
    if (m_closedWhy.isEmpty()) m_closedWhy = why;
    auto pending = std::exchange(m_pending, {});
    const auto error = std::make_exception_ptr(SshError(SshErrorKind::disconnected, why));
    if (auto version = std::exchange(m_version, {})) version->fail(error);
    for (auto &entry : pending) entry.second->fail(error);
}

// ---- replies ----------------------------------------------------------------------------------

namespace {

[[noreturn]] void throwBadReply() {
    throw SshError(SshErrorKind::sftp, QStringLiteral("The server sent an unexpected SFTP reply"));
}

[[noreturn]] void throwStatus(const QByteArray &body) {
    Reader r(body);
    const quint32 code = r.u32();
    QString message = QString::fromUtf8(r.string());
    if (!r.ok()) throwBadReply();
    if (message.isEmpty()) message = sftp::statusText(code);
    throw SftpError(code, message);
}

// Reads a reply of the expected type with `parse`. A STATUS becomes an SftpError, except EOF where
// `eofEnds` allows it (the end of a file or a listing: an empty value).
template <typename T, typename Reply, typename Parse>
T parseReply(const Reply &reply, quint8 expected, bool eofEnds, Parse parse) {
    if (reply.type == sftp::kStatus) {
        Reader r(reply.body);
        const quint32 code = r.u32();
        if (!r.ok()) throwBadReply();
        if (code == sftp::kEof && eofEnds) return T{};
        throwStatus(reply.body);
    }
    if (reply.type != expected) throwBadReply();
    Reader r(reply.body);
    T value = parse(r);
    if (!r.ok()) throwBadReply();
    return value;
}

}  // namespace

void SftpClient::expectOk(const Reply &reply) {
    if (reply.type != sftp::kStatus) throwBadReply();
    Reader r(reply.body);
    const quint32 code = r.u32();
    if (!r.ok()) throwBadReply();
    if (code != sftp::kOk) throwStatus(reply.body);
}

QByteArray SftpClient::expectHandle(const Reply &reply) {
    return parseReply<QByteArray>(reply, sftp::kHandle, false, [](Reader &r) { return r.string(); });
}

QByteArray SftpClient::expectData(Reply reply) {
    if (reply.type == sftp::kData) {
        // The bytes are the body past their length field: dropping the head of an unshared array
        // moves its start, so the data is not copied again.
        if (reply.body.size() < 4) throwBadReply();
        const quint32 length = qFromBigEndian<quint32>(reply.body.constData());
        if (quint64(length) != quint64(reply.body.size() - 4)) throwBadReply();
        // A DATA reply without bytes would read as the end of the file and end a loop early.
        if (length == 0) throwBadReply();
        reply.body.remove(0, 4);
        return std::move(reply.body);
    }
    return parseReply<QByteArray>(reply, sftp::kData, true, [](Reader &) { return QByteArray(); });
}

std::vector<sftp::NameEntry> SftpClient::expectNames(const Reply &reply, bool eofIsEmpty) {
    return parseReply<std::vector<sftp::NameEntry>>(reply, sftp::kName, eofIsEmpty, [](Reader &r) { return r.names(); });
}

SftpAttributes SftpClient::expectAttrs(const Reply &reply) {
    return parseReply<SftpAttributes>(reply, sftp::kAttrs, false, [](Reader &r) { return r.attributes(); });
}

// ---- operations -------------------------------------------------------------------------------

QCoro::Task<void> SftpClient::simple(quint8 type, Writer payload) {
    expectOk(co_await send(type, payload));
}

QCoro::Task<SftpAttributes> SftpClient::statWith(quint8 type, QString path) {
    co_return expectAttrs(co_await send(type, Writer().string(utf8(path))));
}

QCoro::Task<QString> SftpClient::nameOf(quint8 type, QString path) {
    const auto names = expectNames(co_await send(type, Writer().string(utf8(path))), false);
    if (names.size() != 1) throwBadReply();
    co_return QString::fromUtf8(names.front().name);
}

QCoro::Task<QString> SftpClient::realpath(QString path) { return nameOf(sftp::kRealpath, path); }

QCoro::Task<QString> SftpClient::readlink(QString path) { return nameOf(sftp::kReadlink, path); }

QCoro::Task<std::vector<SftpEntry>> SftpClient::list(QString path) {
    QPointer<SftpClient> self(this);
    const QByteArray handle = expectHandle(co_await send(sftp::kOpendir, Writer().string(utf8(path))));
    std::vector<SftpEntry> entries;
    std::exception_ptr error;
    try {
        while (self) {
            const auto names = expectNames(co_await send(sftp::kReaddir, Writer().string(handle)), true);
            if (names.empty()) break;
            for (const auto &n : names) {
                if (n.name == "." || n.name == "..") continue;
                entries.push_back({QString::fromUtf8(n.name), QString::fromUtf8(n.longName), n.attributes});
            }
        }
    } catch (...) {
        error = std::current_exception();
    }
    if (!self) throw goneError();
    co_await closeHandle(self, handle, error);
    if (error) std::rethrow_exception(error);
    co_return entries;
}

QCoro::Task<SftpAttributes> SftpClient::stat(QString path) { return statWith(sftp::kStat, path); }

QCoro::Task<SftpAttributes> SftpClient::lstat(QString path) { return statWith(sftp::kLstat, path); }

QCoro::Task<void> SftpClient::rename(QString from, QString to) {
    return simple(sftp::kRename, Writer().string(utf8(from)).string(utf8(to)));
}

QCoro::Task<void> SftpClient::replace(QString from, QString to) {
    if (!m_hasPosixRename) return rename(std::move(from), std::move(to));
    return simple(sftp::kExtended, Writer().string("posix-rename@openssh.com").string(utf8(from)).string(utf8(to)));
}

QCoro::Task<void> SftpClient::chmod(QString path, quint32 permissions) {
    return simple(sftp::kSetstat, Writer().string(utf8(path)).attributes(withPermissions(permissions)));
}

QCoro::Task<void> SftpClient::mkdir(QString path, quint32 permissions) {
    return simple(sftp::kMkdir, Writer().string(utf8(path)).attributes(withPermissions(permissions)));
}

QCoro::Task<void> SftpClient::removeFile(QString path) { return simple(sftp::kRemove, Writer().string(utf8(path))); }

QCoro::Task<void> SftpClient::removeDirectory(QString path) {
    return simple(sftp::kRmdir, Writer().string(utf8(path)));
}

QCoro::Task<QByteArray> SftpClient::openFile(QString path, quint32 flags, quint32 permissions) {
    SftpAttributes a;
    if (flags & sftp::kOpenCreate) a.permissions = permissions;
    co_return expectHandle(co_await send(sftp::kOpen, Writer().string(utf8(path)).u32(flags).attributes(a)));
}

QCoro::Task<QByteArray> SftpClient::read(QByteArray handle, quint64 offset, quint32 length) {
    co_return expectData(co_await send(sftp::kRead, Writer().string(handle).u64(offset).u32(length)));
}

QCoro::Task<void> SftpClient::write(QByteArray handle, quint64 offset, QByteArray data) {
    expectOk(co_await sendWrite(handle, offset, data));
}

SftpClient::Pending SftpClient::sendWrite(const QByteArray &handle, quint64 offset, const QByteArray &data) {
    // The data goes in as the packet's tail, behind its length: a block is copied once.
    return send(sftp::kWrite, Writer().string(handle).u64(offset).u32(quint32(data.size())), data);
}

QCoro::Task<SftpAttributes> SftpClient::fstat(QByteArray handle) {
    co_return expectAttrs(co_await send(sftp::kFstat, Writer().string(handle)));
}

QCoro::Task<void> SftpClient::closeFile(QByteArray handle) { return simple(sftp::kClose, Writer().string(handle)); }

QCoro::Task<void> SftpClient::closeHandle(QPointer<SftpClient> self, QByteArray handle, std::exception_ptr &error) {
    if (!self) {
        if (!error) error = std::make_exception_ptr(goneError());
        co_return;
    }
    try {
        co_await self->closeFile(handle);
    } catch (...) {
        if (!error) error = std::current_exception();
    }
}

QCoro::Task<quint64> SftpClient::readChunks(QByteArray handle, quint64 offset,
                                            std::function<bool(const QByteArray &)> onChunk, quint64 limit) {
    QPointer<SftpClient> self(this);
    struct Request {
        quint64 offset;
        quint32 length;
        Pending reply;
    };
    std::deque<Request> inFlight;
    auto issue = [&](quint64 at, quint32 length) {
        return Request{at, length, send(sftp::kRead, Writer().string(handle).u64(at).u32(length))};
    };
    quint64 next = offset;
    quint64 handed = 0;
    bool stopped = false;  // end of file, limit reached or the consumer said stop
    std::exception_ptr error;
    try {
        while (true) {
            while (self && !stopped && next < limit && inFlight.size() < size_t(readAhead())) {
                const quint32 length = quint32(std::min<quint64>(m_readChunk, limit - next));
                inFlight.push_back(issue(next, length));
                next += length;
            }
            if (inFlight.empty()) break;
            Request request = std::move(inFlight.front());
            inFlight.pop_front();
            const QByteArray data = expectData(co_await request.reply);
            if (!self) throw goneError();
            if (stopped) continue;  // the requests behind the end are drained, not used
            if (data.isEmpty()) {
                stopped = true;
                continue;
            }
            if (quint32(data.size()) > request.length) throwBadReply();
            handed += quint64(data.size());
            if (!onChunk(data)) {
                stopped = true;
                continue;
            }
            // A short answer before the end: fetch the rest of that range before anything later.
            if (quint32(data.size()) < request.length && self) {
                inFlight.push_front(
                    issue(request.offset + quint64(data.size()), request.length - quint32(data.size())));
            }
        }
    } catch (...) {
        error = std::current_exception();
    }
    // Every reply in flight comes back before the caller may close the handle.
    for (auto &request : inFlight) {
        try {
            co_await request.reply;
        } catch (...) {
        }
    }
    if (error) std::rethrow_exception(error);
    co_return handed;
}

QCoro::Task<void> SftpClient::writeChunks(QByteArray handle, std::function<std::optional<SftpWriteChunk>()> next,
                                          std::function<void(qint64)> acked, int maxInFlight) {
    QPointer<SftpClient> self(this);
    std::deque<std::pair<qint64, Pending>> inFlight;
    std::exception_ptr error;
    try {
        bool more = true;
        while (self) {
            while (more && inFlight.size() < size_t(maxInFlight > 0 ? maxInFlight : writeAhead())) {
                std::optional<SftpWriteChunk> chunk = next();
                if (!chunk || chunk->data.isEmpty()) {
                    more = false;
                    break;
                }
                const qint64 size = chunk->data.size();
                inFlight.emplace_back(size, sendWrite(handle, chunk->offset, chunk->data));
            }
            if (inFlight.empty()) break;
            auto [size, oldest] = std::move(inFlight.front());
            inFlight.pop_front();
            expectOk(co_await oldest);
            if (self && acked) acked(size);
        }
        if (!self) throw goneError();
    } catch (...) {
        error = std::current_exception();
    }
    // Replies of writes still in flight are awaited so that a close comes after them.
    for (auto &pending : inFlight) {
        try {
            co_await pending.second;
        } catch (...) {
        }
    }
    if (error) std::rethrow_exception(error);
}

QCoro::Task<void> SftpClient::writeAll(QByteArray handle, QByteArray data) {
    qint64 offset = 0;
    co_await writeChunks(handle, [&]() -> std::optional<SftpWriteChunk> {
        if (offset >= data.size()) return std::nullopt;
        SftpWriteChunk chunk{quint64(offset), data.mid(offset, m_writeChunk)};
        offset += chunk.data.size();
        return chunk;
    }, {});
}

QCoro::Task<QByteArray> SftpClient::readFile(QString path) {
    QPointer<SftpClient> self(this);
    const QByteArray handle = co_await openFile(path, sftp::kOpenRead);
    QByteArray result;
    std::exception_ptr error;
    try {
        // Sized once from the file's size: regrowing on every block made this copy the whole file
        // again and again. A file that grows meanwhile still reads to its end.
        const SftpAttributes attributes = co_await fstat(handle);
        if (!self) throw goneError();
        if (attributes.size && *attributes.size < quint64(std::numeric_limits<qsizetype>::max() / 2)) {
            result.reserve(qsizetype(*attributes.size));
        }
        co_await readChunks(handle, 0, [&result](const QByteArray &data) {
            result.append(data);
            return true;
        });
        if (!self) throw goneError();
    } catch (...) {
        error = std::current_exception();
    }
    co_await closeHandle(self, handle, error);
    if (error) std::rethrow_exception(error);
    co_return result;
}

QCoro::Task<void> SftpClient::writeFile(QString path, QByteArray data, quint32 permissions) {
    QPointer<SftpClient> self(this);
    const QByteArray handle =
        co_await openFile(path, sftp::kOpenWrite | sftp::kOpenCreate | sftp::kOpenTruncate, permissions);
    std::exception_ptr error;
    try {
        co_await writeAll(handle, data);
    } catch (...) {
        error = std::current_exception();
    }
    co_await closeHandle(self, handle, error);
    if (error) std::rethrow_exception(error);
}

}  // namespace qo
