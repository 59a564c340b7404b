#include "boxstore/binary_writer_impl.h"

#include "boxstore/crc32.h"
#include "boxstore/frame.h"
#include "boxstore/ledra_error.h"
#include "boxstore/ledra_list_impl.h"
#include "boxstore/type_registry_impl.h"
#include "boxstore/utf8.h"

#include <QtEndian>

#include <bit>
#include <cstring>

namespace qo {

namespace {

constexpr qsizetype kInitialSize = 4096;
constexpr qint64 kMaxU32 = 0xFFFFFFFFLL;

enum TypeId : quint8 {
    kNull = 0,
    kInt = 1,
    kDouble = 2,
    kBool = 3,
    kString = 4,
    kByteList = 5,
    kIntList = 6,
    kDoubleList = 7,
    kBoolList = 8,
    kStringList = 9,
    kList = 10,
    kMap = 11,
    kLedraList = 12,
};

// Keeps the nesting count right however the write ends.
struct DepthGuard {
    explicit DepthGuard(int &depth) : m_depth(depth) {
        if (++m_depth > BinaryWriterImpl::kMaxNesting) {
            --m_depth;
            throw LedraError(QStringLiteral("Cannot write a value nested more than %1 levels deep.")
                                 .arg(BinaryWriterImpl::kMaxNesting));
        }
    }
    ~DepthGuard() { --m_depth; }
    int &m_depth;
};

}  // namespace

BinaryWriterImpl::BinaryWriterImpl(const TypeRegistryImpl &registry)
    : m_registry(registry), m_buffer(kInitialSize, Qt::Uninitialized) {}

QByteArray BinaryWriterImpl::takeBytes() {
    QByteArray out = std::move(m_buffer);
    out.truncate(m_position);
    m_buffer = QByteArray();
    m_position = 0;
    return out;
}

void BinaryWriterImpl::ensure(qsizetype bytes) {
    if (m_buffer.size() - m_position >= bytes) return;
    const auto needed = static_cast<quint64>(2 * (m_position + bytes));
    m_buffer.resize(static_cast<qsizetype>(std::bit_ceil(needed)));
}

char *BinaryWriterImpl::at(qsizetype bytes) {
    ensure(bytes);
    char *p = m_buffer.data() + m_position;
    m_position += bytes;
    return p;
}

void BinaryWriterImpl::writeByte(quint8 byte) { *at(1) = static_cast<char>(byte); }

void BinaryWriterImpl::writeUint32(quint32 value) { qToLittleEndian(value, at(4)); }

void BinaryWriterImpl::writeLength(qsizetype count) {
    if (count > kMaxU32) throw LedraError(QStringLiteral("Cannot write more than 4294967295 elements or bytes."));
    writeUint32(static_cast<quint32>(count));
}

void BinaryWriterImpl::writeInt(qint64 value) { writeDouble(static_cast<double>(value)); }

void BinaryWriterImpl::writeDouble(double value) {
    quint64 bits;
    std::memcpy(&bits, &value, sizeof bits);
    qToLittleEndian(bits, at(8));
}

void BinaryWriterImpl::writeBool(bool value) { writeByte(value ? 1 : 0); }

void BinaryWriterImpl::writeString(QStringView value, bool writeByteCount) {
    // Room for the worst case (3 bytes per UTF-16 unit), then the real count goes in front.
    ensure(4 + 3 * value.size());
    const qsizetype start = m_position;
    if (writeByteCount) m_position += 4;
    const qsizetype written = utf8::encode(value, m_buffer.data() + m_position);
    if (writeByteCount) {
        if (written > kMaxU32) throw LedraError(QStringLiteral("Cannot write a text of more than 4294967295 bytes."));
        qToLittleEndian(static_cast<quint32>(written), m_buffer.data() + start);
    }
    m_position += written;
}

void BinaryWriterImpl::writeByteList(const QByteArray &bytes, bool writeLength) {
    if (writeLength) this->writeLength(bytes.size());
    if (!bytes.isEmpty()) std::memcpy(at(bytes.size()), bytes.constData(), static_cast<size_t>(bytes.size()));
}

void BinaryWriterImpl::writeIntList(const QList<qint64> &list, bool writeLength) {
    if (writeLength) this->writeLength(list.size());
    ensure(8 * list.size());
    for (qint64 v : list) writeInt(v);
}

void BinaryWriterImpl::writeDoubleList(const QList<double> &list, bool writeLength) {
    if (writeLength) this->writeLength(list.size());
    ensure(8 * list.size());
    for (double v : list) writeDouble(v);
}

void BinaryWriterImpl::writeBoolList(const QList<bool> &list, bool writeLength) {
    if (writeLength) this->writeLength(list.size());
    ensure(list.size());
    for (bool v : list) writeBool(v);
}

void BinaryWriterImpl::writeStringList(const QStringList &list, bool writeLength) {
    if (writeLength) this->writeLength(list.size());
    for (const QString &s : list) writeString(s);
}

void BinaryWriterImpl::writeList(const QList<BoxValue> &list, bool writeLength) {
    DepthGuard guard(m_depth);
    if (writeLength) this->writeLength(list.size());
    for (const BoxValue &v : list) write(v);
}

void BinaryWriterImpl::writeMap(const BoxMap &map, bool writeLength) {
    DepthGuard guard(m_depth);
    if (writeLength) this->writeLength(map.size());
    for (const auto &[key, value] : map) {
        write(key);
        write(value);
    }
}

void BinaryWriterImpl::writeLedraList(const LedraListImpl &list, bool writeLength) {
    const QString &name = list.boxName();
    bool latin1 = name.size() <= 255;
    for (QChar c : name) latin1 = latin1 && c.unicode() <= 0xFF;
    if (!latin1) {
        throw LedraError(QStringLiteral("The box name of a reference list must be at most 255 Latin-1 characters."));
    }
    // Writing resolves the list: it fails while its box is not open or when it holds an element.
    const QList<BoxValue> elements = list.values();
    if (writeLength) this->writeLength(elements.size());
    writeByte(static_cast<quint8>(name.size()));
    char *p = at(name.size());
    for (QChar c : name) *p++ = static_cast<char>(c.unicode());
}

void BinaryWriterImpl::writeKey(const BoxKey &key) {
    if (key.isInt()) {
        if (!key.isStorable()) {
            throw LedraError(
                QStringLiteral("Integer keys must lie between 0 and 4294967295, not %1.").arg(key.toInt()));
        }
        writeByte(0);
        writeUint32(static_cast<quint32>(key.toInt()));
        return;
    }
    const QString &text = key.toString();
    const qsizetype length = utf8::encodedLength(text);
    if (length > 255) {
        throw LedraError(QStringLiteral("String keys must be at most 255 bytes of UTF-8, not %1.").arg(length));
    }
    writeByte(1);
    writeByte(static_cast<quint8>(length));
    utf8::encode(text, at(length));
}

void BinaryWriterImpl::write(const BoxValue &value, bool withTypeId) {
    using Kind = BoxValue::Kind;
    auto type = [&](quint8 id) {
        if (withTypeId) writeByte(id);
    };
    switch (value.kind()) {
        case Kind::Null:
            type(kNull);
            return;
        case Kind::Int:
            type(kInt);
            writeInt(value.toInt());
            return;
        case Kind::Double:
            type(kDouble);
            writeDouble(value.toDouble());
            return;
        case Kind::Bool:
            type(kBool);
            writeBool(value.toBool());
            return;
        case Kind::String:
            type(kString);
            writeString(value.toString());
            return;
        case Kind::RefList:
            type(kLedraList);
            writeLedraList(*value.refList());
            return;
        case Kind::List:
            type(kList);
            writeList(value.toList());
            return;
        case Kind::Bytes:
            type(kByteList);
            writeByteList(value.toBytes());
            return;
        case Kind::IntList:
            type(kIntList);
            writeIntList(value.toIntList());
            return;
        case Kind::DoubleList:
            type(kDoubleList);
            writeDoubleList(value.toDoubleList());
            return;
        case Kind::BoolList:
            type(kBoolList);
            writeBoolList(value.toBoolList());
            return;
        case Kind::StringList:
            type(kStringList);
            writeStringList(value.toStringList());
            return;
        case Kind::Map:
            type(kMap);
            writeMap(value.toMap());
            return;
        default:
            break;
    }
    const ResolvedAdapter *resolved = m_registry.findAdapterForValue(value);
    if (!resolved) {
        throw LedraError(QStringLiteral("Cannot write, unknown type: %1. Did you forget to register an adapter?")
                             .arg(value.typeName()));
    }
    type(static_cast<quint8>(resolved->typeId));
    resolved->adapter->write(*this, value);
}

qint64 BinaryWriterImpl::writeFrame(const Frame &frame) {
    const qsizetype start = m_position;
    at(4);
    writeKey(frame.key);
    if (!frame.deleted) write(frame.value);
    const qint64 length = m_position - start + 4;
    if (length > kMaxU32) throw LedraError(QStringLiteral("Cannot write a frame of more than 4294967295 bytes."));
    qToLittleEndian(static_cast<quint32>(length), m_buffer.data() + start);
    writeUint32(Crc32::compute(m_buffer.constData(), start, m_position - start));
    return length;
}

}  // namespace qo
