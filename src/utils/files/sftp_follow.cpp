#include "utils/files/sftp_follow.h"

namespace qo {

std::optional<QString> preferredFollowDir(bool follow, const std::optional<QString> &cwd) {
    if (!follow || !cwd) return std::nullopt;
    const QString trimmed = cwd->trimmed();
    if (trimmed.isEmpty()) return std::nullopt;
    return trimmed;
}

}  // namespace qo
