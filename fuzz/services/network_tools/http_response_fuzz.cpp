// The small HTTP/1.1 client's response parser on any bytes a server may send, split at a point the
// input chooses, then the close of the connection.
#include "services/network_tools/http_wire_client.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2) return 0;
    const bool headRequest = data[0] & 1;
    const size_t split = data[1] % (size - 1);
    const QByteArray bytes(reinterpret_cast<const char *>(data + 2), qsizetype(size - 2));
    qo::HttpWireClient client;
    qint64 total = 0;
    client.onBody = [&total](const QByteArray &chunk) { total += chunk.size(); };
    client.expectResponse(headRequest);
    client.feedResponse(bytes.left(qsizetype(split)));
    client.feedResponse(bytes.mid(qsizetype(split)));
    client.feedResponseEnd();
    return total >= 0 ? 0 : 1;
}
