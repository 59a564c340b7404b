#pragma once

#include <QString>

#include <optional>

namespace qo {

// The folder the file browser starts in when it follows the terminal: the terminal's last reported
// working folder, trimmed, while following is on; nothing otherwise (the browser then starts in
// the remote home folder).
std::optional<QString> preferredFollowDir(bool follow, const std::optional<QString> &cwd);

}  // namespace qo
