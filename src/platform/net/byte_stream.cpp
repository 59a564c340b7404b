#include "platform/net/byte_stream.h"

namespace qo {

void ByteStream::markReadFinished() {
    if (m_readFinished) return;
    m_readFinished = true;
    Q_EMIT readFinished();
}

void ByteStream::markClosed(const QString &error) {
    if (m_closed) return;
    markReadFinished();
    // A handler of readFinished() may have closed the stream already.
    if (m_closed) return;
    m_closed = true;
    m_closeError = error;
    Q_EMIT closed(error);
}

}  // namespace qo
