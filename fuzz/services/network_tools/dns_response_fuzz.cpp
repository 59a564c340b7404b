// A resolver's answer is outside input. Any datagram must be parsed or refused with a DnsException,
// never crash or hang, and a record's type must be one of the eight the client knows.
#include "services/network_tools/dns_client.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    // The expected ID is the message's own, so the parser gets past the ID check.
    const quint16 id = size >= 2 ? static_cast<quint16>((data[0] << 8) | data[1]) : 0;
    try {
        for (const qo::DnsRecord &record : qo::DnsClient::parseResponse(bytes, id)) {
            if (static_cast<int>(record.type) < 0 || static_cast<int>(record.type) > 7) std::abort();
        }
    } catch (const qo::DnsException &) {
    }
    if (size >= 16) (void)qo::DnsClient::formatIPv6(bytes.left(16));
    return 0;
}
