// A .conf file is outside input: any text must either give a profile whose keys are the ones the file
// held, or fail with the parser's own exception, and never anything else.
#include "utils/wireguard/wireguard_conf_parser.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    try {
        const qo::WireGuardConfImport result = qo::WireGuardConfParser::parse(text);
        if (result.privateKey.isEmpty() || result.profile.peerPublicKey.isEmpty() || result.profile.endpoint.isEmpty()) {
            std::abort();
        }
        if (!text.contains(result.privateKey.trimmed()) || !text.contains(result.profile.peerPublicKey.trimmed())) {
            std::abort();
        }
    } catch (const qo::WireGuardConfException &) {
    }
    return 0;
}
