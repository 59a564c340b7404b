#pragma once

// The SFTP version 3 wire format (draft-ietf-secsh-filexfer-02): packet framing, the typed fields
// and file attributes. Pure functions over bytes, so the parser can be fuzzed on its own.

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

namespace qo::sftp {

enum PacketType : quint8 {
    kInit = 1,
    kVersion = 2,
    kOpen = 3,
    kClose = 4,
    kRead = 5,
    kWrite = 6,
    kLstat = 7,
    kFstat = 8,
    kSetstat = 9,
    kOpendir = 11,
    kReaddir = 12,
    kRemove = 13,
    kMkdir = 14,
    kRmdir = 15,
    kRealpath = 16,
    kStat = 17,
    kRename = 18,
    kReadlink = 19,
    kExtended = 200,
    kStatus = 101,
    kHandle = 102,
    kData = 103,
    kName = 104,
    kAttrs = 105,
    kExtendedReply = 201,
};

enum StatusCode : quint32 {
    kOk = 0,
    kEof = 1,
    kNoSuchFile = 2,
    kPermissionDenied = 3,
    kFailure = 4,
    kBadMessage = 5,
    kNoConnection = 6,
    kConnectionLost = 7,
    kOpUnsupported = 8,
};

enum OpenFlag : quint32 {
    kOpenRead = 0x01,
    kOpenWrite = 0x02,
    kOpenAppend = 0x04,
    kOpenCreate = 0x08,
    kOpenTruncate = 0x10,
    kOpenExclusive = 0x20,
};

enum AttrFlag : quint32 {
    kAttrSize = 0x01,
    kAttrUidGid = 0x02,
    kAttrPermissions = 0x04,
    kAttrTimes = 0x08,
    kAttrExtended = 0x80000000u,
};

// Largest packet we accept from a server: far above any reply a real server sends (OpenSSH caps
// its own at 256 KiB), small enough that a broken peer cannot make us buffer without bound.
constexpr quint32 kMaxPacket = 4u * 1024 * 1024;

struct Attributes {
    std::optional<quint64> size;
    std::optional<quint32> uid;
    std::optional<quint32> gid;
    std::optional<quint32> permissions;  // st_mode: type bits and permission bits
    std::optional<quint32> atime;
    std::optional<quint32> mtime;

    bool isDirectory() const { return permissions && (*permissions & 0170000) == 0040000; }
    bool isSymlink() const { return permissions && (*permissions & 0170000) == 0120000; }
    bool isRegularFile() const { return permissions && (*permissions & 0170000) == 0100000; }
    bool operator==(const Attributes &) const = default;
};

struct NameEntry {
    QByteArray name;
    QByteArray longName;
    Attributes attributes;
};

// Builds a packet field by field; packet() prefixes the length.
class Writer {
public:
    Writer &u8(quint8 v);
    Writer &u32(quint32 v);
    Writer &u64(quint64 v);
    Writer &string(const QByteArray &v);
    Writer &attributes(const Attributes &a);
    Writer &raw(const QByteArray &v);
    QByteArray packet() const;
    const QByteArray &body() const { return m_body; }

private:
    QByteArray m_body;
};

// Reads fields from a packet body; any read past the end marks the reader failed.
class Reader {
public:
    explicit Reader(const QByteArray &data) : m_data(data) {}
    quint8 u8();
    quint32 u32();
    quint64 u64();
    QByteArray string();
    Attributes attributes();
    std::vector<NameEntry> names();
    bool ok() const { return m_ok; }
    bool atEnd() const { return m_pos == m_data.size(); }

private:
    bool need(qint64 n);
    QByteArray m_data;  // shared with the caller's copy, never deep-copied
    qint64 m_pos = 0;
    bool m_ok = true;
};

// Takes the next whole packet (without its length field) from a stream buffer at `pos` and moves
// `pos` past it. Gives no value while the packet is incomplete; sets `error` for a length no
// server may send. The caller drops the consumed head once, after taking what is there.
std::optional<QByteArray> takePacket(const QByteArray &buffer, qsizetype &pos, bool &error);

// The same without copying: where the next whole packet's bytes (after its length field) lie.
struct PacketSpan {
    qsizetype offset = 0;
    qsizetype length = 0;
};
std::optional<PacketSpan> nextPacket(const QByteArray &buffer, qsizetype &pos, bool &error);

// The text of a status code when the server sent none.
QString statusText(quint32 code);

}  // namespace qo::sftp
