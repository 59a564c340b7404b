// A whois answer is outside input: finding its referral must work on any text, and a referral found
// is never empty and never carries a port or a trailing slash.
#include "services/network_tools/whois_client.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    if (const std::optional<QString> referral = qo::WhoisClient::extractReferral(text)) {
        if (referral->isEmpty() || referral->contains(QLatin1Char(':')) || referral->endsWith(QLatin1Char('/')))
            std::abort();
    }
    qo::WhoisResponse response;
    response.hops.append({QStringLiteral("whois.iana.org"), text});
    if (!response.toFormatted().endsWith(QLatin1Char('\n'))) std::abort();
    return 0;
}
