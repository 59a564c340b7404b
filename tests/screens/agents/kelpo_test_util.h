#pragma once

// A scripted agent tool for the panel tests: answers per command line on the fake clock, records
// each command line it ran.

#include "services/kelpo/kelpo_control.h"
#include "support/fake_clock.h"

#include <QCoroTask>
#include <QStringList>

#include <chrono>
#include <map>
#include <stdexcept>

namespace qo::test {

inline QString agentJson(const QString &status, const QString &pane, const QString &name) {
    return QStringLiteral(
               R"({"terminal_id":"t","agent_status":"%1","workspace_id":"w","tab_id":"b","pane_id":"%2","name":"%3"})")
        .arg(status, pane, name);
}

inline QString agentListReply(const QStringList &agents) {
    return QStringLiteral(R"({"result":{"type":"agent_list","agents":[%1]}})").arg(agents.join(QLatin1Char(',')));
}

inline QString snapshotReply(int protocol, const QString &workspaces, const QStringList &agents) {
    return QStringLiteral(
               R"({"result":{"type":"session_snapshot","snapshot":{"protocol":%1,"workspaces":[%2],"agents":[%3]}}})")
        .arg(QString::number(protocol), workspaces, agents.join(QLatin1Char(',')));
}

struct ScriptedKelpo {
    FakeClock clock;
    // Output per command line; a missing one answers {"result":{}}. A null output fails the run.
    std::map<QString, std::optional<QString>> replies;
    std::map<QString, std::chrono::milliseconds> delays;
    QStringList commands;

    KelpoRun run() {
        return [this](QString command, std::shared_ptr<KelpoCancel> cancel) { return answer(command, cancel); };
    }

    QCoro::Task<QString> answer(QString command, std::shared_ptr<KelpoCancel>) {
        commands << command;
        const auto delay = delays.count(command) ? delays[command] : std::chrono::milliseconds(0);
        if (delay.count() > 0) co_await sleepFor(clock, delay);
        const auto it = replies.find(command);
        if (it == replies.end()) co_return QStringLiteral(R"({"result":{}})");
        if (!it->second) throw std::runtime_error("unreachable");
        co_return *it->second;
    }

    int count(const QString &command) const { return int(commands.count(command)); }
};

}  // namespace qo::test
