// A telnet server's bytes are outside input, cut into reads anywhere by the network. Any bytes must
// parse without fault, give the same result however they are cut, never give more data than came,
// and answer only with refusals.
#include "utils/telnet/telnet_parser.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    // The first byte picks where the rest is cut.
    const QByteArray stream(reinterpret_cast<const char *>(data + 1), static_cast<qsizetype>(size - 1));
    const qsizetype cut = stream.isEmpty() ? 0 : data[0] % (stream.size() + 1);

    qo::TelnetParser whole;
    const qo::TelnetParser::Result once = whole.feed(stream);

    qo::TelnetParser split;
    qo::TelnetParser::Result twice = split.feed(QByteArrayView(stream).first(cut));
    const qo::TelnetParser::Result second = split.feed(QByteArrayView(stream).sliced(cut));
    twice.data += second.data;
    twice.replies += second.replies;

    if (once.data != twice.data || once.replies != twice.replies) std::abort();
    if (once.data.size() > stream.size()) std::abort();
    if (once.replies.size() % 3 != 0) std::abort();
    for (qsizetype i = 0; i < once.replies.size(); i += 3) {
        const char verb = once.replies[i + 1];
        if (once.replies[i] != qo::telnet::kIac || (verb != qo::telnet::kDont && verb != qo::telnet::kWont)) {
            std::abort();
        }
    }
    return 0;
}
