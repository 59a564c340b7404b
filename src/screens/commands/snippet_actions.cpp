#include "screens/commands/snippet_actions.h"

#include "screens/terminal/terminal_command_bar.h"
#include "screens/terminal/terminal_labels.h"
#include "services/session/ssh_session.h"
#include "services/storage/journal_recorder.h"

#include <QPointer>

namespace qo {

using namespace Qt::StringLiterals;

SnippetActions snippetActionsFor(std::function<CommandBar *()> commandBar, JournalRecorder &journal,
                                 std::function<std::shared_ptr<SSHSession>()> currentSession) {
    SnippetActions actions;
    actions.insert = [commandBar](Snippet, QString text) -> QCoro::Task<void> {
        if (CommandBar *bar = commandBar ? commandBar() : nullptr) bar->insert(text);
        co_return;
    };
    JournalRecorder *recorder = &journal;
    actions.run = [recorder, currentSession](Snippet snippet, QString text) -> QCoro::Task<void> {
        std::shared_ptr<SSHSession> session = currentSession ? currentSession() : nullptr;
        JournalMeta meta{{u"snippetId"_s, snippet.id}, {u"snippet"_s, snippet.name}};
        auto running = runAndRecord(text, *recorder, JournalKind::snippetRun, std::move(session), std::move(meta));
        co_await std::move(running);
    };
    return actions;
}

QCoro::Task<void> runAndRecord(QString text, JournalRecorder &journal, JournalKind kind,
                               std::shared_ptr<SSHSession> session, JournalMeta meta) {
    if (!session || session->state != SessionState::connected || text.isEmpty()) co_return;
    submitCommand(*session->terminal, text);
    auto recording = journal.record(kind, text, session->connection.id, std::move(meta));
    co_await std::move(recording);
}

}  // namespace qo
