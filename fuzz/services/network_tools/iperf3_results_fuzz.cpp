// A server's results message and the datagrams of a UDP stream are outside input: the figures must
// be read without fault whatever they hold, and the receiver's counters must never go negative.
#include "services/network_tools/iperf3_client.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    (void)qo::Iperf3Client::extractUdpStats(bytes);
    qo::Iperf3UdpReceiverStats stats;
    for (size_t at = 0; at + 16 <= size; at += 16) {
        stats.onDatagram(reinterpret_cast<const char *>(data + at), 16, 1'700'000'000'000'000);
        if (stats.lost < 0 || stats.packets < 0 || stats.outOfOrder < 0 || stats.highestSequence < 0) std::abort();
    }
    (void)qo::Iperf3Client::aggregateLocalRxStats({stats});
    return 0;
}
