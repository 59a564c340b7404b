#include "utils/text/utf8_stream_decoder.h"

namespace qo {

namespace {

// How long a sequence that starts with this byte is; 0 for a byte that cannot start one.
int sequenceLength(uchar lead) {
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

// Where an unfinished sequence at the end of the bytes starts, or the size when there is none.
qsizetype unfinishedTail(const QByteArray &bytes) {
    const qsizetype size = bytes.size();
    for (qsizetype back = 1; back <= 3 && back <= size; ++back) {
        const auto byte = static_cast<uchar>(bytes[size - back]);
        if ((byte & 0xC0) == 0x80) continue;  // a continuation byte: look further back
        const int length = sequenceLength(byte);
        return length > back ? size - back : size;
    }
    return size;
}

}  // namespace

QString Utf8StreamDecoder::decode(QByteArrayView chunk) {
    if (chunk.isEmpty()) return {};
    QByteArray bytes = std::move(m_carry);
    bytes.append(chunk.data(), chunk.size());
    const qsizetype end = unfinishedTail(bytes);
    m_carry = bytes.mid(end);
    bytes.truncate(end);
    return QString::fromUtf8(bytes);
}

QString Utf8StreamDecoder::finish() {
    if (m_carry.isEmpty()) return {};
    return QString::fromUtf8(std::exchange(m_carry, QByteArray()));
}

}  // namespace qo
