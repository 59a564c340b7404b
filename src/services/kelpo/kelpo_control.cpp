#include "services/kelpo/kelpo_control.h"

#include "core/with_timeout.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QPointer>

#include <coroutine>
#include <deque>

namespace qo {

void KelpoCancel::cancel() {
    if (m_cancelled) return;
    m_cancelled = true;
    if (auto onCancel = std::exchange(m_onCancel, {})) onCancel();
}

void KelpoCancel::setOnCancel(std::function<void()> onCancel) {
    if (m_cancelled) {
        if (onCancel) onCancel();
        return;
    }
    m_onCancel = std::move(onCancel);
}

// What the running operations share with the object; they keep it alive after the object is gone.
struct KelpoControl::Shared {
    KelpoRun run;
    std::chrono::milliseconds timeout;
    Clock *clock;
    QPointer<KelpoControl> owner;
    int actions = 0;
    bool queryBusy = false;
    std::deque<std::coroutine_handle<>> queryWaiters;

    // Waits until no other query runs.
    struct QueryTurn {
        Shared *s;
        bool await_ready() {
            if (s->queryBusy) return false;
            s->queryBusy = true;
            return true;
        }
        void await_suspend(std::coroutine_handle<> h) { s->queryWaiters.push_back(h); }
        void await_resume() const noexcept {}
    };

    void endQuery() {
        if (queryWaiters.empty()) {
            queryBusy = false;
            return;
        }
        // The turn passes on (queryBusy stays set); the next query resumes from the event loop.
        const std::coroutine_handle<> next = queryWaiters.front();
        queryWaiters.pop_front();
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [next] { next.resume(); }, Qt::QueuedConnection);
    }
};

namespace {

// One query's run: waits for its turn, then runs unless it was given up meanwhile.
QCoro::Task<QString> queryRun(std::shared_ptr<KelpoControl::Shared> d, QString command,
                              std::shared_ptr<KelpoCancel> cancel);

}  // namespace

KelpoControl::KelpoControl(KelpoRun run, std::chrono::milliseconds timeout, Clock &clock, QObject *parent)
    : QObject(parent), d(std::make_shared<Shared>()) {
    d->run = std::move(run);
    d->timeout = timeout;
    d->clock = &clock;
    d->owner = this;
}

KelpoControl::~KelpoControl() = default;

int KelpoControl::actionsRunning() const { return d->actions; }

namespace {

QCoro::Task<QString> queryRun(std::shared_ptr<KelpoControl::Shared> d, QString command,
                              std::shared_ptr<KelpoCancel> cancel) {
    KelpoControl::Shared::QueryTurn turn{d.get()};
    co_await turn;
    struct Release {
        KelpoControl::Shared *s;
        ~Release() { s->endQuery(); }
    } release{d.get()};
    if (cancel->isCancelled()) throw std::runtime_error("given up before it ran");
    auto running = d->run(std::move(command), cancel);
    QString output = co_await std::move(running);
    co_return output;
}

// The output of a query, or none on failure or time-out (the query's channel is then closed).
QCoro::Task<std::optional<QString>> query(std::shared_ptr<KelpoControl::Shared> d, QString command) {
    auto cancel = std::make_shared<KelpoCancel>();
    try {
        auto waiting = withTimeout(*d->clock, d->timeout, queryRun(d, std::move(command), cancel));
        std::optional<QString> output = co_await std::move(waiting);
        if (!output) cancel->cancel();
        co_return output;
    } catch (...) {
        cancel->cancel();
        co_return std::nullopt;
    }
}

QCoro::Task<QString> actionRun(std::shared_ptr<KelpoControl::Shared> d, QString command) {
    struct Release {
        KelpoControl::Shared *s;
        ~Release() { --s->actions; }
    } release{d.get()};
    auto running = d->run(std::move(command), std::make_shared<KelpoCancel>());
    QString output = co_await std::move(running);
    co_return output;
}

}  // namespace

QCoro::Task<std::optional<KelpoSnapshot>> KelpoControl::snapshot() {
    auto running = query(d, KelpoCommands::snapshot());
    const std::optional<QString> output = co_await std::move(running);
    if (!output) co_return std::nullopt;
    co_return parseSnapshot(*output);
}

QCoro::Task<std::optional<std::vector<KelpoAgent>>> KelpoControl::listAgents() {
    auto running = query(d, KelpoCommands::listAgents());
    const std::optional<QString> output = co_await std::move(running);
    if (!output) co_return std::nullopt;
    co_return parseAgentList(*output);
}

QCoro::Task<KelpoActionOutcome> KelpoControl::action(QString command) {
    // No `this` after a suspension: the panel may drop the object while the command runs.
    std::shared_ptr<Shared> shared = d;
    if (shared->actions >= kMaxActions) co_return KelpoActionOutcome::failure();
    ++shared->actions;
    try {
        auto waiting = withTimeout(*shared->clock, shared->timeout, actionRun(shared, std::move(command)));
        const std::optional<QString> output = co_await std::move(waiting);
        if (!output) {
            if (KelpoControl *owner = shared->owner) Q_EMIT owner->actionTimedOut();
            co_return KelpoActionOutcome::failure();
        }
        co_return parseActionResult(*output);
    } catch (...) {
        co_return KelpoActionOutcome::failure();
    }
}

QCoro::Task<KelpoActionOutcome> KelpoControl::startAgent(QString kind, QString name, QString pane) {
    return action(KelpoCommands::startAgent(kind, name, pane));
}

QCoro::Task<KelpoActionOutcome> KelpoControl::stopAgentByPane(QString paneId) {
    return action(KelpoCommands::paneClose(paneId));
}

QCoro::Task<KelpoActionOutcome> KelpoControl::sendKeys(QString target, QStringList keys) {
    return action(KelpoCommands::sendKeys(target, keys));
}

QCoro::Task<KelpoActionOutcome> KelpoControl::prompt(QString target, QString text) {
    return action(KelpoCommands::prompt(target, text));
}

QCoro::Task<KelpoActionOutcome> KelpoControl::createWorkspace(std::optional<QString> label) {
    return action(KelpoCommands::workspaceCreate(label));
}

QCoro::Task<KelpoActionOutcome> KelpoControl::closeWorkspace(QString workspaceId) {
    return action(KelpoCommands::workspaceClose(workspaceId));
}

}  // namespace qo
