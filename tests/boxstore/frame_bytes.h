#pragma once

// Frame bytes for the box store's tests: the engine's own registry, encoded frames, and frames
// made by hand around raw key and value bytes.
#include "boxstore/binary_writer_impl.h"
#include "boxstore/crc32.h"
#include "boxstore/frame.h"
#include "boxstore/type_registry_impl.h"

#include <QByteArray>
#include <QtEndian>

namespace qo::test {

inline const TypeRegistryImpl &registry() {
    static const auto r = TypeRegistryImpl::withBuiltInAdapters();
    return *r;
}

// The bytes of one frame; sets the frame's length as a write does.
inline QByteArray encodeFrame(const FramePtr &frame) {
    BinaryWriterImpl writer(registry());
    frame->length = writer.writeFrame(*frame);
    return writer.toBytes().toByteArray();
}

// A frame around raw key and value bytes, with a right checksum.
inline QByteArray rawFrame(const QByteArray &keyAndValue) {
    QByteArray frame(4, '\0');
    frame += keyAndValue;
    const quint32 length = static_cast<quint32>(frame.size() + 4);
    qToLittleEndian(length, frame.data());
    QByteArray crc(4, '\0');
    qToLittleEndian(Crc32::compute(frame.constData(), 0, frame.size()), crc.data());
    return frame + crc;
}

}  // namespace qo::test
