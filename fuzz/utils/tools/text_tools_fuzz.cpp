// The text tools' readers over any text: the JWT decoder, the timestamp reader, Base64 and
// percent-decoding, and the checksum finder. Each may refuse its input with a format error only.

#include "utils/tools/encoders.h"
#include "utils/tools/hasher.h"
#include "utils/tools/jwt_decoder.h"
#include "utils/tools/timestamp_conv.h"

#include <QString>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    try {
        switch (data[0] % 5) {
        case 0: {
            const qo::DecodedJwt jwt = qo::JwtDecoder::decode(text);
            (void)jwt.isUnsigned();
            break;
        }
        case 1:
            if (const auto info = qo::TimestampConv::tryParse(text)) {
                (void)info->utcIso();
                (void)qo::TimestampConv::formatRelative(info->instant, 0);
                (void)qo::TimestampConv::isoWithOffset(info->instant, 14 * 3600);
            }
            break;
        case 2: (void)qo::Encoders::tryFromBase64(text); break;
        case 3: (void)qo::Encoders::urlDecode(text); break;
        case 4: (void)qo::Hasher::extractHash(text); break;
        }
    } catch (const qo::ToolFormatError &) {
    }
    return 0;
}
