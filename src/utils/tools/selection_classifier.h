#pragma once

// Which tools fit a text selected in a terminal, in the order the context menu offers them: a MAC
// address opens the vendor lookup, a 9–16 digit number the timestamp converter, a JWT the decoder,
// an IPv4 network the subnet calculator, an address or host name the network tools; hashes and
// encoders take any text. A selection that is empty or longer than 256 characters after trimming
// offers nothing.

#include "models/records/tool_id.h"

#include <QList>
#include <QString>

namespace qo {

inline constexpr int kSelectionToolMaxLength = 256;
inline constexpr int kSelectionMenuLimit = 6;

QList<ToolId> selectionToolTargets(const QString &text);
// The first `limit` of selectionToolTargets(text).
QList<ToolId> selectionMenuTargets(const QString &text, int limit = kSelectionMenuLimit);

// Four dot-separated numbers 0–255, each of 1 to 3 characters, none of two or more starting with
// "0". Like the integer reading it was made with, a part may carry a sign or blanks around it.
bool isSelectionIpv4(const QString &text);
// An IPv4 address, "/", and a prefix length 0–32.
bool isSelectionCidr(const QString &text);

}  // namespace qo
