#pragma once

#include <QString>
#include <QStringView>

#include <optional>

namespace qo::utf8 {

// Bytes the text takes in UTF-8, a lone surrogate counting as U+FFFD (3 bytes).
qsizetype encodedLength(QStringView text);

// Writes the UTF-8 form of the text to `out` (which has room for encodedLength bytes) and returns
// the number of bytes written. A lone surrogate becomes U+FFFD, so the bytes always decode again.
qsizetype encode(QStringView text, char *out);

// Decodes strictly: overlong forms, surrogates, code points above U+10FFFF and cut sequences give
// nothing.
std::optional<QString> decodeStrict(const char *data, qsizetype size);

// The text with every lone surrogate replaced by U+FFFD (the text itself when it has none).
QString withoutLoneSurrogates(const QString &text);

}  // namespace qo::utf8
