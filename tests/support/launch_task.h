#pragma once

// Starts a QCoro task in the background so a test can spin the event loop (or move a fake clock)
// while it runs, then look at how it ended.

#include <qcoro/qcorotask.h>

#include <exception>
#include <memory>
#include <optional>

namespace qo::test {

template <typename T>
struct LaunchedTask {
    bool done = false;
    std::optional<T> value;
    std::exception_ptr error;
};

template <typename T>
std::shared_ptr<LaunchedTask<T>> launchTask(QCoro::Task<T> task) {
    auto state = std::make_shared<LaunchedTask<T>>();
    [](QCoro::Task<T> t, std::shared_ptr<LaunchedTask<T>> s) -> QCoro::Task<void> {
        try {
            s->value.emplace(co_await std::move(t));
        } catch (...) {
            s->error = std::current_exception();
        }
        s->done = true;
    }(std::move(task), state);
    return state;
}

}  // namespace qo::test
