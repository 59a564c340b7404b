// Box files are read whole at every start: any bytes must load as good frames up to a clean stop
// or fail with the box store's own error, never crash; and what loads must write back to the
// same frames.
#include "boxstore/binary_reader_impl.h"
#include "boxstore/binary_writer_impl.h"
#include "boxstore/crc32.h"
#include "boxstore/keystore.h"
#include "boxstore/ledra_error.h"
#include "boxstore/type_registry_impl.h"

#include <QtEndian>

#include <cstdint>
#include <cstdlib>

namespace {

// Random bytes almost never carry a right CRC-32, so half of the runs put right checksums on every
// frame the length fields describe: that lets the fuzzer reach the key and value decoders.
QByteArray withRightChecksums(QByteArray bytes) {
    qsizetype at = 0;
    while (bytes.size() - at >= 8) {
        const qsizetype length = qFromLittleEndian<quint32>(bytes.constData() + at);
        if (length < 8 || length > bytes.size() - at) break;
        qToLittleEndian(qo::Crc32::compute(bytes.constData(), at, length - 4), bytes.data() + at + length - 4);
        at += length;
    }
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const auto registry = qo::TypeRegistryImpl::withBuiltInAdapters();
    if (size == 0) return 0;
    const QByteArray raw =
        QByteArray::fromRawData(reinterpret_cast<const char *>(data + 1), static_cast<qsizetype>(size - 1));
    const QByteArray bytes = (data[0] & 1) ? withRightChecksums(raw) : raw;
    size = static_cast<size_t>(bytes.size());
    qo::Keystore keystore;
    qint64 stop;
    try {
        stop = qo::FrameHelper::framesFromBytes(bytes, keystore, *registry);
    } catch (const qo::BoxStoreException &) {
        return 0;
    }
    if (stop < -1 || stop > static_cast<qint64>(size)) std::abort();
    // Every loaded frame encodes again and reads back equal (reference lists need their box).
    for (const qo::FramePtr &frame : keystore.frames()) {
        if (frame->offset < 0 || frame->offset + frame->length > static_cast<qint64>(size)) std::abort();
        qo::BinaryWriterImpl writer(*registry);
        try {
            writer.writeFrame(*frame);
        } catch (const qo::LedraError &) {
            continue;
        }
        qo::BinaryReaderImpl reader(writer.toBytes(), *registry);
        const qo::FramePtr again = reader.readFrame(0);
        if (!again || !(again->key == frame->key) || !(again->value == frame->value)) std::abort();
    }
    return 0;
}
