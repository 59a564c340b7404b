#pragma once

// Moves the calling test process into a network namespace of its own where 127.0.0.1 works as usual
// and every address of 10.77.0.0/24 (other than none) is silent: it is routed into the loopback
// device, which drops the packets, so a connect to it waits until its own time-out. Each test case
// runs in a process of its own, so the namespace ends with the case. Needs CAP_SYS_ADMIN; returns
// false with `error` set when it cannot be made.

#include "support/process_util.h"

#include <QString>

#include <sched.h>

#include <cerrno>
#include <cstring>

namespace qo::test {

inline constexpr const char *kSilentAddress = "10.77.0.2";

inline bool enterSilentNetwork(QString *error) {
    if (::unshare(CLONE_NEWNET) != 0) {
        if (error) *error = QStringLiteral("unshare(CLONE_NEWNET): %1").arg(QString::fromUtf8(std::strerror(errno)));
        return false;
    }
    for (const QStringList &args :
         {QStringList{QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("lo"), QStringLiteral("up")},
          QStringList{QStringLiteral("route"), QStringLiteral("add"), QStringLiteral("10.77.0.0/24"),
                      QStringLiteral("dev"), QStringLiteral("lo")}}) {
        const CommandResult r = runCommand(QStringLiteral("ip"), args);
        if (r.exitCode != 0) {
            if (error) *error = QString::fromUtf8(r.err);
            return false;
        }
    }
    return true;
}

}  // namespace qo::test
