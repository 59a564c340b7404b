#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace qo {

// The working directory from an OSC 7 payload (the OSC arguments joined with ";"): a file:// URL
// whose host part is dropped, or an absolute path; percent escapes are decoded as UTF-8, and a path
// with a malformed escape is returned undecoded. None for anything else, and for a payload longer
// than kMaxOsc7Bytes in UTF-8 (no real folder path is that long; a flood of them would fill the
// recent-folders store).
std::optional<QString> parseOsc7Cwd(const QString &payload);

inline constexpr qsizetype kMaxOsc7Bytes = 4096;

// The clipboard text of an OSC 52 sequence from its arguments after the code (selection, data...).
// None for a read request ("?"), empty or oversized data and invalid Base64.
std::optional<QString> parseOsc52Text(const QStringList &args);

// Longest Base64 data of a clipboard text that is accepted.
inline constexpr qsizetype kMaxOsc52DataLength = 1'400'000;

}  // namespace qo
