#pragma once

// Slots, timer callbacks and coroutine continuations of the screens run their work through
// guardedRun, so that an exception never reaches Qt's event loop (which would end the program): it
// becomes a debug-log line of the screen's component instead.

#include "core/log.h"

#include <QString>

#include <exception>

namespace qo {

template <typename F>
void guardedRun(const QString &component, const char *what, F &&work) {
    try {
        work();
    } catch (const std::exception &error) {
        debugLog(component, QStringLiteral("%1 falló: %2").arg(QString::fromLatin1(what), QString::fromUtf8(error.what())));
    }
}

}  // namespace qo
