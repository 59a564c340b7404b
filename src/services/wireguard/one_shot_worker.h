#pragma once

#include <QCoroFuture>
#include <QCoroTask>
#include <QFuture>
#include <QPromise>
#include <QThread>

#include "services/wireguard/wg_workers.h"

#include <exception>
#include <type_traits>

namespace qo {

// Runs fn once on a thread of its own, named `name`, and resumes the caller on its own thread with
// the value or the exception fn ended with. For calls into native code that may block, so that the
// UI thread never waits on them.
template <typename Fn>
QCoro::Task<std::invoke_result_t<Fn>> runOnWorker(QString name, Fn fn) {
    using T = std::invoke_result_t<Fn>;
    QPromise<T> promise;
    QFuture<T> future = promise.future();
    promise.start();
    QThread *thread = QThread::create([p = std::move(promise), f = std::move(fn)]() mutable {
        try {
            if constexpr (std::is_void_v<T>) {
                f();
            } else {
                p.addResult(f());
            }
        } catch (...) {
            p.setException(std::current_exception());
        }
        p.finish();
    });
    thread->setObjectName(name);
    trackWgWorker(thread);
    thread->start();
    co_return co_await future;
}

}  // namespace qo
