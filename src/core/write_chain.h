#pragma once

#include <QObject>
#include <QString>

#include <deque>
#include <functional>
#include <memory>

namespace QCoro {
template <typename T>
class Task;
}

namespace qo {

// The writes of a small store, one at a time in the order they were queued. A write that fails
// costs a debug line (the component's name, the given text and the failure) and the chain goes on
// with the next one, so the store's in-memory state never waits for or depends on the disk.
//
//   WriteChain m_writes{QStringLiteral("recent-dirs"), QStringLiteral("fallo escribiendo: ")};
//   co_await m_writes.enqueue([this, key]() -> QCoro::Task<void> { co_await m_box->put(...); });
//
// A job runs when its turn comes, so it may read the store's state as it is then. Destroying the
// chain drops the jobs not yet started; a job already running finishes on its own. UI thread only.
class WriteChain : public QObject {
    Q_OBJECT
public:
    using Job = std::function<QCoro::Task<void>()>;

    WriteChain(QString component, QString failureText);
    ~WriteChain() override;

    // Queues the job and completes once it has run, or failed.
    QCoro::Task<void> enqueue(Job job);

Q_SIGNALS:
    void advanced();

private:
    QCoro::Task<void> drain();

    QString m_component;
    QString m_failureText;
    std::deque<std::pair<qint64, Job>> m_pending;
    qint64 m_queued = 0;
    qint64 m_finished = 0;
    bool m_running = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}  // namespace qo
