#pragma once

#include "core/log.h"

#include <qcoro/qcorotask.h>

#include <QString>

#include <exception>

namespace qo {

// Runs a task nobody waits for; whatever it throws ends as a debug line, never in Qt's event loop.
template <typename T>
void runDetached(QCoro::Task<T> task, QString component, QString what) {
    [](QCoro::Task<T> t, QString component, QString what) -> QCoro::Task<void> {
        try {
            co_await std::move(t);
        } catch (const std::exception &e) {
            debugLog(component, what + QStringLiteral(": ") + QString::fromUtf8(e.what()));
        } catch (...) {
            debugLog(component, what + QStringLiteral(": failed"));
        }
    }(std::move(task), std::move(component), std::move(what));
}

}  // namespace qo
