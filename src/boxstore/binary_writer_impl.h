#pragma once

#include "boxstore/box_key.h"
#include "boxstore/box_value.h"

#include <QByteArray>
#include <QByteArrayView>

namespace qo {

class LedraListImpl;
class TypeRegistryImpl;
struct Frame;

// Builds the bytes of one write: a growable buffer (4096 bytes at first, then powers of two) with a
// write position. Every value is checked while it is encoded, so a value that could not be read
// back throws before any byte reaches a file.
class BinaryWriterImpl {
public:
    explicit BinaryWriterImpl(const TypeRegistryImpl &registry);

    // Appends the complete frame and returns its length in bytes.
    qint64 writeFrame(const Frame &frame);

    // The bytes written so far.
    QByteArrayView toBytes() const { return QByteArrayView(m_buffer.constData(), m_position); }
    // Hands the bytes over; the writer is empty afterwards.
    QByteArray takeBytes();

    void writeByte(quint8 byte);
    void writeUint32(quint32 value);
    // Integers are stored as doubles.
    void writeInt(qint64 value);
    void writeDouble(double value);
    void writeBool(bool value);
    void writeString(QStringView value, bool writeByteCount = true);
    void writeByteList(const QByteArray &bytes, bool writeLength = true);
    void writeIntList(const QList<qint64> &list, bool writeLength = true);
    void writeDoubleList(const QList<double> &list, bool writeLength = true);
    void writeBoolList(const QList<bool> &list, bool writeLength = true);
    void writeStringList(const QStringList &list, bool writeLength = true);
    void writeList(const QList<BoxValue> &list, bool writeLength = true);
    void writeMap(const BoxMap &map, bool writeLength = true);
    void writeLedraList(const LedraListImpl &list, bool writeLength = true);
    // Type byte 0 and a u32, or type byte 1, a one-byte length and UTF-8. Throws LedraError for a key
    // that does not fit those forms.
    void writeKey(const BoxKey &key);
    // One type byte and the payload.
    void write(const BoxValue &value, bool withTypeId = true);

    // Values nested deeper than this are refused (and not read either), so that reading a file can
    // never exhaust the stack.
    static constexpr int kMaxNesting = 512;

private:
    void ensure(qsizetype bytes);
    void writeLength(qsizetype count);
    char *at(qsizetype bytes);

    const TypeRegistryImpl &m_registry;
    QByteArray m_buffer;
    qsizetype m_position = 0;
    int m_depth = 0;
};

}  // namespace qo
