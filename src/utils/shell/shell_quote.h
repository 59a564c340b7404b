#pragma once

#include <QString>

namespace qo {

// The text as one POSIX single-quoted shell word: wrapped in single quotes, each inner single quote
// written as '\''. Every command line built for a remote shell quotes paths and user text with it,
// so nothing the user typed can end the word early.
QString singleQuote(const QString &text);

}  // namespace qo
