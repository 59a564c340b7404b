#include "boxstore/binary_reader_impl.h"

#include "boxstore/binary_writer_impl.h"
#include "boxstore/crc32.h"
#include "boxstore/keystore.h"
#include "boxstore/ledra_error.h"
#include "boxstore/ledra_list_impl.h"
#include "boxstore/type_registry_impl.h"
#include "boxstore/utf8.h"

#include <QtEndian>

#include <cmath>
#include <cstring>
#include <limits>

namespace qo {

namespace {

constexpr qsizetype kMaxSharedKeyLength = 64;
constexpr qsizetype kMaxSharedKeys = 8192;

struct DepthGuard {
    explicit DepthGuard(int &depth) : m_depth(depth) {
        if (++m_depth > BinaryWriterImpl::kMaxNesting) {
            --m_depth;
            throw BoxFormatError(QStringLiteral("A stored value is nested more than %1 levels deep.")
                                     .arg(BinaryWriterImpl::kMaxNesting));
        }
    }
    ~DepthGuard() { --m_depth; }
    int &m_depth;
};

}  // namespace

BinaryReaderImpl::BinaryReaderImpl(QByteArrayView bytes, const TypeRegistryImpl &registry)
    : m_data(bytes.data()), m_size(bytes.size()), m_limit(bytes.size()), m_registry(registry) {}

const char *BinaryReaderImpl::take(qsizetype bytes) {
    if (bytes < 0 || bytes > m_limit - m_position) throw BoxRangeError(QStringLiteral("Not enough bytes available."));
    const char *p = m_data + m_position;
    m_position += bytes;
    return p;
}

void BinaryReaderImpl::skip(qsizetype bytes) { take(bytes); }

quint8 BinaryReaderImpl::readByte() { return static_cast<quint8>(*take(1)); }

quint32 BinaryReaderImpl::readUint32() { return qFromLittleEndian<quint32>(take(4)); }

double BinaryReaderImpl::readDouble() {
    const quint64 bits = qFromLittleEndian<quint64>(take(8));
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

qint64 BinaryReaderImpl::readInt() {
    const double d = readDouble();
    if (!std::isfinite(d)) {
        throw BoxFormatError(QStringLiteral("Cannot read %1 as an integer.").arg(QString::number(d)));
    }
    // Doubles beyond the 64-bit range give the nearest integer the type holds.
    if (d >= 9223372036854775807.0) return std::numeric_limits<qint64>::max();
    if (d <= -9223372036854775808.0) return std::numeric_limits<qint64>::min();
    return static_cast<qint64>(d);
}

bool BinaryReaderImpl::readBool() { return readByte() != 0; }

qsizetype BinaryReaderImpl::readCount(std::optional<qsizetype> given, qsizetype minBytesEach) {
    const qsizetype count = given ? *given : static_cast<qsizetype>(readUint32());
    // A count the remaining bytes cannot hold would only fail later, after a huge allocation.
    if (minBytesEach > 0 && count > availableBytes() / minBytesEach) {
        throw BoxRangeError(QStringLiteral("Not enough bytes available."));
    }
    return count;
}

QString BinaryReaderImpl::decode(const char *data, qsizetype size) {
    auto text = utf8::decodeStrict(data, size);
    if (!text) throw BoxFormatError(QStringLiteral("A stored text is not valid UTF-8."));
    return *std::move(text);
}

QString BinaryReaderImpl::readString(std::optional<qsizetype> byteCount) {
    const qsizetype n = byteCount ? *byteCount : static_cast<qsizetype>(readUint32());
    const char *p = take(n);
    return decode(p, n);
}

QByteArray BinaryReaderImpl::readByteList(std::optional<qsizetype> length) {
    const qsizetype n = readCount(length, 1);
    const char *p = take(n);
    return QByteArray(p, n);
}

QList<qint64> BinaryReaderImpl::readIntList(std::optional<qsizetype> length) {
    const qsizetype n = readCount(length, 8);
    QList<qint64> list;
    list.reserve(n);
    for (qsizetype i = 0; i < n; ++i) list.append(readInt());
    return list;
}

QList<double> BinaryReaderImpl::readDoubleList(std::optional<qsizetype> length) {
    const qsizetype n = readCount(length, 8);
    QList<double> list;
    list.reserve(n);
    for (qsizetype i = 0; i < n; ++i) list.append(readDouble());
    return list;
}

QList<bool> BinaryReaderImpl::readBoolList(std::optional<qsizetype> length) {
    const qsizetype n = readCount(length, 1);
    QList<bool> list;
    list.reserve(n);
    for (qsizetype i = 0; i < n; ++i) list.append(readBool());
    return list;
}

QStringList BinaryReaderImpl::readStringList(std::optional<qsizetype> length) {
    const qsizetype n = readCount(length, 4);
    QStringList list;
    list.reserve(n);
    for (qsizetype i = 0; i < n; ++i) list.append(readString());
    return list;
}

QList<BoxValue> BinaryReaderImpl::readList(std::optional<qsizetype> length) {
    DepthGuard guard(m_depth);
    const qsizetype n = readCount(length, 1);
    QList<BoxValue> list;
    list.reserve(n);
    for (qsizetype i = 0; i < n; ++i) list.append(read());
    return list;
}

BoxValue BinaryReaderImpl::readMapKey() {
    // Text keys of records repeat in every record: hand out one shared text per distinct key.
    if (availableBytes() >= 5 && static_cast<quint8>(m_data[m_position]) == 4) {
        const qsizetype n = qFromLittleEndian<quint32>(m_data + m_position + 1);
        if (n <= kMaxSharedKeyLength && n <= availableBytes() - 5) {
            const QByteArrayView bytes(m_data + m_position + 5, n);
            auto it = m_keyTexts.constFind(bytes);
            if (it != m_keyTexts.constEnd()) {
                m_position += 5 + n;
                return *it;
            }
            skip(5 + n);
            QString text = decode(bytes.data(), n);
            if (m_keyTexts.size() < kMaxSharedKeys) m_keyTexts.insert(bytes, text);
            return text;
        }
    }
    return read();
}

BoxMap BinaryReaderImpl::readMap(std::optional<qsizetype> length) {
    DepthGuard guard(m_depth);
    const qsizetype n = readCount(length, 2);
    BoxMap map;
    for (qsizetype i = 0; i < n; ++i) {
        BoxValue key = readMapKey();
        BoxValue value = read();
        map.insert(std::move(key), std::move(value));
    }
    return map;
}

LedraListImpl BinaryReaderImpl::readLedraList(std::optional<qsizetype> length) {
    const qsizetype n = readCount(length, 2);
    const qsizetype nameLength = readByte();
    const char *p = take(nameLength);
    const QString name = QString::fromLatin1(p, nameLength);
    QList<BoxKey> keys;
    keys.reserve(n);
    for (qsizetype i = 0; i < n; ++i) keys.append(readKey());
    return LedraListImpl(name, keys);
}

BoxKey BinaryReaderImpl::readKey() {
    const quint8 type = readByte();
    if (type == 0) return BoxKey(static_cast<qint64>(readUint32()));
    if (type == 1) {
        const qsizetype n = readByte();
        return BoxKey(readString(n));
    }
    throw LedraError(QStringLiteral("Unsupported key type. Frame might be corrupted."));
}

BoxValue BinaryReaderImpl::read(std::optional<int> typeId) {
    const int type = typeId ? *typeId : readByte();
    switch (type) {
        case 0:
            return BoxValue();
        case 1:
            return BoxValue(readInt());
        case 2:
            return BoxValue(readDouble());
        case 3:
            return BoxValue(readBool());
        case 4:
            return BoxValue(readString());
        case 5:
            return BoxValue(readByteList());
        case 6:
            return BoxValue(readIntList());
        case 7:
            return BoxValue(readDoubleList());
        case 8:
            return BoxValue(readBoolList());
        case 9:
            return BoxValue(readStringList());
        case 10:
            return BoxValue(readList());
        case 11:
            return BoxValue(readMap());
        case 12:
            return BoxValue(readLedraList());
        default:
            break;
    }
    const ResolvedAdapter *resolved = m_registry.findAdapterForTypeId(type);
    if (!resolved) {
        throw LedraError(
            QStringLiteral("Cannot read, unknown typeId: %1. Did you forget to register an adapter?").arg(type));
    }
    return resolved->adapter->read(*this);
}

FramePtr BinaryReaderImpl::readFrame(qint64 offset) {
    const qsizetype start = m_position;
    if (availableBytes() < 4) return nullptr;
    const qsizetype length = qFromLittleEndian<quint32>(m_data + start);
    if (length < 8 || availableBytes() - 4 < length - 4) return nullptr;
    const quint32 stored = qFromLittleEndian<quint32>(m_data + start + length - 4);
    if (Crc32::compute(m_data, start, length - 4) != stored) return nullptr;

    m_position = start + 4;
    limitAvailableBytes(length - 8);
    auto frame = std::make_shared<Frame>();
    frame->key = readKey();
    if (availableBytes() == 0) {
        frame->deleted = true;
    } else {
        frame->value = read();
    }
    frame->length = length;
    frame->offset = offset;
    m_position = m_limit;  // value bytes left unread are skipped
    resetLimit();
    m_position += 4;
    return frame;
}

namespace FrameHelper {

qint64 framesFromBytes(QByteArrayView bytes, Keystore &keystore, const TypeRegistryImpl &registry) {
    BinaryReaderImpl reader(bytes, registry);
    while (reader.usedBytes() < bytes.size()) {
        const qint64 offset = reader.usedBytes();
        FramePtr frame = reader.readFrame(offset);
        if (!frame) return offset;
        keystore.insert(std::move(frame));
    }
    return -1;
}

}  // namespace FrameHelper

}  // namespace qo
