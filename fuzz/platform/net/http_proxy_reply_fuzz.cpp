// A proxy's reply to CONNECT is outside input that arrives in pieces. Any bytes must parse or wait
// for more, a parsed reply's leftover must be exactly what followed the header, and parsing the
// bytes as they arrive (split anywhere) must give the same reply as parsing them at once.
#include "platform/net/http_proxy.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    // The first byte picks where the stream is split into two packets.
    const qsizetype split = data[0] % size;
    const QByteArray bytes(reinterpret_cast<const char *>(data + 1), static_cast<qsizetype>(size - 1));

    const auto whole = qo::parseConnectResponse(bytes);
    const qsizetype end = bytes.indexOf("\r\n\r\n");
    if (whole.has_value() != (end >= 0)) std::abort();
    if (whole && whole->leftover != bytes.mid(end + 4)) std::abort();

    auto piecewise = qo::parseConnectResponse(bytes.left(split));
    if (!piecewise) piecewise = qo::parseConnectResponse(bytes);
    if (piecewise.has_value() != whole.has_value()) std::abort();
    if (whole && (piecewise->statusCode != whole->statusCode || piecewise->reason != whole->reason)) std::abort();
    return 0;
}
