#include "screens/commands/picker_page.h"

#include "screens/screen_parts.h"
#include "widgets/kit/page_stack.h"

#include <QPointer>

#include <QCoreApplication>
#include <QMetaObject>

#include <coroutine>

namespace qo {

namespace {

struct PageGone {
    bool gone = false;
    std::coroutine_handle<> handle;
    struct Awaiter {
        std::shared_ptr<PageGone> state;
        bool await_ready() const noexcept { return state->gone; }
        void await_suspend(std::coroutine_handle<> h) { state->handle = h; }
        void await_resume() const noexcept {}
    };
};

}  // namespace

QCoro::Task<std::optional<QString>> pushPicker(QWidget *context, QWidget *page, PickerResult result) {
    auto state = std::make_shared<PageGone>();
    // The opener carries on from the event loop, not inside the page's leaving.
    const auto settle = [state] {
        if (state->gone) return;
        state->gone = true;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [state] {
                if (auto h = std::exchange(state->handle, {})) h.resume();
            },
            Qt::QueuedConnection);
    };
    QObject::connect(page, &QObject::destroyed, QCoreApplication::instance(), settle);
    // A page popped from its stack is gone for the opener at once; its deletion comes later.
    if (kit::PageStack *stack = pageStackOf(context)) {
        const QPointer<QWidget> watched(page);
        QObject::connect(stack, &kit::PageStack::topChanged, page, [stack, watched, settle] {
            if (!watched || stack->indexOf(watched) < 0) settle();
        });
    }
    pushPage(context, page);
    PageGone::Awaiter awaiter{state};
    co_await awaiter;
    co_return result ? *result : std::nullopt;
}

void finishPicker(QWidget *page, const PickerResult &result, const QString &text) {
    if (result) *result = text;
    closePage(page);
}

}  // namespace qo
