#include "platform/ssh/sftp_protocol.h"

#include <QtEndian>

namespace qo::sftp {

Writer &Writer::u8(quint8 v) {
    m_body.append(char(v));
    return *this;
}

Writer &Writer::u32(quint32 v) {
    char b[4];
    qToBigEndian(v, b);
    m_body.append(b, 4);
    return *this;
}

Writer &Writer::u64(quint64 v) {
    char b[8];
    qToBigEndian(v, b);
    m_body.append(b, 8);
    return *this;
}

Writer &Writer::string(const QByteArray &v) {
    u32(quint32(v.size()));
    m_body.append(v);
    return *this;
}

Writer &Writer::attributes(const Attributes &a) {
    quint32 flags = 0;
    if (a.size) flags |= kAttrSize;
    if (a.uid && a.gid) flags |= kAttrUidGid;
    if (a.permissions) flags |= kAttrPermissions;
    if (a.atime && a.mtime) flags |= kAttrTimes;
    u32(flags);
    if (flags & kAttrSize) u64(*a.size);
    if (flags & kAttrUidGid) u32(*a.uid).u32(*a.gid);
    if (flags & kAttrPermissions) u32(*a.permissions);
    if (flags & kAttrTimes) u32(*a.atime).u32(*a.mtime);
    return *this;
}

Writer &Writer::raw(const QByteArray &v) {
    m_body.append(v);
    return *this;
}

QByteArray Writer::packet() const {
    QByteArray out;
    out.reserve(m_body.size() + 4);
    char b[4];
    qToBigEndian(quint32(m_body.size()), b);
    out.append(b, 4);
    out.append(m_body);
    return out;
}

bool Reader::need(qint64 n) {
    if (!m_ok || n < 0 || m_data.size() - m_pos < n) {
        m_ok = false;
        return false;
    }
    return true;
}

quint8 Reader::u8() {
    if (!need(1)) return 0;
    return quint8(m_data[m_pos++]);
}

quint32 Reader::u32() {
    if (!need(4)) return 0;
    const quint32 v = qFromBigEndian<quint32>(m_data.constData() + m_pos);
    m_pos += 4;
    return v;
}

quint64 Reader::u64() {
    if (!need(8)) return 0;
    const quint64 v = qFromBigEndian<quint64>(m_data.constData() + m_pos);
    m_pos += 8;
    return v;
}

QByteArray Reader::string() {
    const quint32 n = u32();
    if (!need(qint64(n))) return {};
    QByteArray v = m_data.mid(m_pos, qsizetype(n));
    m_pos += n;
    return v;
}

Attributes Reader::attributes() {
    Attributes a;
    const quint32 flags = u32();
    if (flags & kAttrSize) a.size = u64();
    if (flags & kAttrUidGid) {
        a.uid = u32();
        a.gid = u32();
    }
    if (flags & kAttrPermissions) a.permissions = u32();
    if (flags & kAttrTimes) {
        a.atime = u32();
        a.mtime = u32();
    }
    if (flags & kAttrExtended) {
        const quint32 count = u32();
        for (quint32 i = 0; i < count && m_ok; ++i) {
            string();
            string();
        }
    }
    return m_ok ? a : Attributes{};
}

std::vector<NameEntry> Reader::names() {
    std::vector<NameEntry> entries;
    const quint32 count = u32();
    // Each entry takes at least 12 bytes, which bounds what a lying count can reserve.
    if (!m_ok || qint64(count) * 12 > m_data.size() - m_pos) {
        m_ok = false;
        return {};
    }
    entries.reserve(count);
    for (quint32 i = 0; i < count && m_ok; ++i) {
        NameEntry e;
        e.name = string();
        e.longName = string();
        e.attributes = attributes();
        entries.push_back(std::move(e));
    }
    if (!m_ok) return {};
    return entries;
}

std::optional<PacketSpan> nextPacket(const QByteArray &buffer, qsizetype &pos, bool &error) {
    error = false;
    if (pos < 0 || buffer.size() - pos < 4) return std::nullopt;
    const quint32 length = qFromBigEndian<quint32>(buffer.constData() + pos);
    if (length == 0 || length > kMaxPacket) {
        error = true;
        return std::nullopt;
    }
    if (quint64(buffer.size() - pos) < quint64(length) + 4) return std::nullopt;
    const PacketSpan span{pos + 4, qsizetype(length)};
    pos += qsizetype(length) + 4;
    return span;
}

std::optional<QByteArray> takePacket(const QByteArray &buffer, qsizetype &pos, bool &error) {
    const std::optional<PacketSpan> span = nextPacket(buffer, pos, error);
    if (!span) return std::nullopt;
    return buffer.mid(span->offset, span->length);
}

QString statusText(quint32 code) {
    switch (code) {
    case kOk: return QStringLiteral("Success");
    case kEof: return QStringLiteral("End of file");
    case kNoSuchFile: return QStringLiteral("No such file");
    case kPermissionDenied: return QStringLiteral("Permission denied");
    case kFailure: return QStringLiteral("Failure");
    case kBadMessage: return QStringLiteral("Bad message");
    case kNoConnection: return QStringLiteral("No connection");
    case kConnectionLost: return QStringLiteral("Connection lost");
    case kOpUnsupported: return QStringLiteral("Operation unsupported");
    default: return QStringLiteral("SFTP error %1").arg(code);
    }
}

}  // namespace qo::sftp
