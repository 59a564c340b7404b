// SFTP replies come from the server: any byte stream must frame, parse or be refused without
// reading out of bounds, and parsed attributes must encode and parse back to the same values.
#include "platform/ssh/sftp_protocol.h"

#include <cstdint>
#include <cstdlib>

using namespace qo::sftp;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QByteArray stream(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    qsizetype pos = 0;
    bool error = false;
    while (auto packet = takePacket(stream, pos, error)) {
        Reader r(*packet);
        const quint8 type = r.u8();
        r.u32();
        switch (type) {
        case kName:
            r.names();
            break;
        case kAttrs: {
            const Attributes a = r.attributes();
            if (r.ok()) {
                Writer w;
                w.attributes(a);
                Reader back(w.body());
                // uid and gid travel as a pair, like access and modification times.
                if (!(back.attributes() == a) && a.uid.has_value() == a.gid.has_value() &&
                    a.atime.has_value() == a.mtime.has_value()) {
                    std::abort();
                }
            }
            break;
        }
        default:
            r.string();
            r.u64();
            break;
        }
        if (pos > stream.size()) std::abort();
    }
    return 0;
}
