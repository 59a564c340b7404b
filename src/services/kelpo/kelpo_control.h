#pragma once

// KelpoControl drives the agent tool of one remote host for the agent panel. It knows nothing of
// SSH: it is given a function that runs one command line on the host and gives back everything the
// command printed, and a time-out (8 s). Each operation builds one command line, runs it, waits at
// most the time-out and parses the reply; every failure becomes none (queries) or a failed
// outcome (actions). Nothing is ever thrown to the caller.
//
// A hung tool must not eat the connection's channels (the server allows about ten per connection,
// and the monitor, SFTP and the panel all need theirs):
//   - a query that timed out is cancelled, and the run function closes its channel;
//   - queries run one at a time; a query waiting for its turn counts against its own time-out;
//   - at most kMaxActions actions run at once; one more fails at once without running. An action
//     that timed out keeps its channel (the tool may still carry it out) until the host ends it, and
//     actionTimedOut() tells the panel to fetch a fresh snapshot so the real state shows.
//
//   KelpoControl control(kelpoSshRunner(session->client));
//   auto agents = co_await control.listAgents();
//
// One instance lives as long as its panel. Operations still running when it is destroyed finish on
// their own and their results are dropped. UI thread only.

#include "core/clock.h"
#include "services/kelpo/kelpo_protocol.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace QCoro {
template <typename T>
class Task;
}

namespace qo {

// Asks a running command to stop; the run function closes the command's channel when it is told.
class KelpoCancel {
public:
    void cancel();
    bool isCancelled() const { return m_cancelled; }
    // Runs at once when already cancelled.
    void setOnCancel(std::function<void()> onCancel);

private:
    bool m_cancelled = false;
    std::function<void()> m_onCancel;
};

// Runs one command line and gives its whole output (standard output and standard error in the order
// they arrived, as UTF-8 text with malformed bytes replaced); throws on any failure.
using KelpoRun = std::function<QCoro::Task<QString>(QString command, std::shared_ptr<KelpoCancel> cancel)>;

class KelpoControl : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kTimeout{8000};
    static constexpr int kMaxActions = 2;

    explicit KelpoControl(KelpoRun run, std::chrono::milliseconds timeout = kTimeout, Clock &clock = Clock::system(),
                          QObject *parent = nullptr);
    ~KelpoControl() override;

    QCoro::Task<std::optional<KelpoSnapshot>> snapshot();
    QCoro::Task<std::optional<std::vector<KelpoAgent>>> listAgents();

    QCoro::Task<KelpoActionOutcome> startAgent(QString kind, QString name, QString pane);
    QCoro::Task<KelpoActionOutcome> stopAgentByPane(QString paneId);
    QCoro::Task<KelpoActionOutcome> sendKeys(QString target, QStringList keys);
    QCoro::Task<KelpoActionOutcome> prompt(QString target, QString text);
    QCoro::Task<KelpoActionOutcome> createWorkspace(std::optional<QString> label);
    QCoro::Task<KelpoActionOutcome> closeWorkspace(QString workspaceId);

    // Actions whose command has not ended yet (timed-out ones included).
    int actionsRunning() const;

    // What the running operations share with the object (inside kelpo_control.cpp only).
    struct Shared;

Q_SIGNALS:
    // An action got no answer within the time-out; what it did is unknown.
    void actionTimedOut();

private:
    QCoro::Task<KelpoActionOutcome> action(QString command);
    std::shared_ptr<Shared> d;
};

}  // namespace qo
