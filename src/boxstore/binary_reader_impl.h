#pragma once

#include "boxstore/box_key.h"
#include "boxstore/box_value.h"
#include "boxstore/frame.h"

#include <QByteArrayView>
#include <array>

#include <optional>

namespace qo {

class LedraListImpl;
class TypeRegistryImpl;

// Reads frames and values from one buffer (a whole box file) through a position and a limit,
// without copying the buffer, which must outlive the reader.
class BinaryReaderImpl {
public:
    BinaryReaderImpl(QByteArrayView bytes, const TypeRegistryImpl &registry);

    qsizetype availableBytes() const { return m_limit - m_position; }
    qsizetype usedBytes() const { return m_position; }
    void setPosition(qsizetype position) { m_position = position; }

    // The frame at the position, whose first byte lies at `offset` in the file; null when the bytes
    // there are not a trustworthy frame (short, impossible length, checksum mismatch). A frame with
    // a right checksum whose key or value does not decode throws the decoder's error.
    FramePtr readFrame(qint64 offset);

    quint8 readByte();
    quint32 readUint32();
    // A double converted to an integer (truncated toward zero).
    qint64 readInt();
    double readDouble();
    bool readBool();
    // Strict UTF-8; without a byte count, a u32 count comes first.
    QString readString(std::optional<qsizetype> byteCount = std::nullopt);
    QByteArray readByteList(std::optional<qsizetype> length = std::nullopt);
    QList<qint64> readIntList(std::optional<qsizetype> length = std::nullopt);
    QList<double> readDoubleList(std::optional<qsizetype> length = std::nullopt);
    QList<bool> readBoolList(std::optional<qsizetype> length = std::nullopt);
    QStringList readStringList(std::optional<qsizetype> length = std::nullopt);
    QList<BoxValue> readList(std::optional<qsizetype> length = std::nullopt);
    BoxMap readMap(std::optional<qsizetype> length = std::nullopt);
    LedraListImpl readLedraList(std::optional<qsizetype> length = std::nullopt);
    BoxKey readKey();
    // One type byte and its payload (or, given a type id, just the payload).
    BoxValue read(std::optional<int> typeId = std::nullopt);

private:
    const char *take(qsizetype bytes);
    qsizetype readCount(std::optional<qsizetype> given, qsizetype minBytesEach);
    QString decode(const char *data, qsizetype size);
    BoxValue readSharedText(qsizetype slot);
    void limitAvailableBytes(qsizetype bytes) { m_limit = m_position + bytes; }
    void resetLimit() { m_limit = m_size; }

    const char *m_data;
    qsizetype m_size;
    qsizetype m_position = 0;
    qsizetype m_limit;
    const TypeRegistryImpl &m_registry;
    int m_depth = 0;
    // Records repeat the same keys, and often the same short values, at the same place in their
    // maps: texts found there are shared with the record read before instead of allocated again.
    struct SharedText {
        QByteArrayView bytes;
        QString text;
    };
    static constexpr qsizetype kSharedSlots = 64;
    std::array<SharedText, kSharedSlots> m_sharedTexts;
};

// Reads every frame of `bytes` into the key store. Returns -1 when all bytes were good frames, else
// the offset at which the first untrustworthy frame begins.
class Keystore;
namespace FrameHelper {
qint64 framesFromBytes(QByteArrayView bytes, Keystore &keystore, const TypeRegistryImpl &registry);
}

}  // namespace qo
