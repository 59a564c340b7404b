#pragma once

// The subnet scanner: expandTarget turns a target (one address, a CIDR block of /16 or smaller, or
// a range such as 10.0.0.10-20) into addresses; scan probes them with short TCP connection
// attempts on a few common ports, at most 20 addresses at a time, and reports finds and progress
// as events.
//
// expandTarget throws ToolFormatError with an English message the screen shows as it stands.

#include "utils/tools/tool_errors.h"

#include <QString>
#include <QStringList>

namespace qo {

class SubnetScanner {
public:
    static QStringList expandTarget(const QString &text);
};

}  // namespace qo
