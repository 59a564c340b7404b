#pragma once

// What a filled-in snippet can do in a terminal screen: go into the command bar at the caret
// (insert) or be typed into the session the user works in and journalled (run). A run goes through
// the terminal like typed input (command tracking, broadcast, multiexec); values are not quoted,
// since the snippet is the user's own command in the user's own terminal.
//
//   SnippetActions actions = snippetActionsFor([screen] { return screen->commandBar(); }, app.journal(),
//                                              [screen] { return screen->focusedSession(); });
//   co_await actions.run(snippet, text);

#include "models/records/journal_entry.h"
#include "models/records/snippet.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

namespace qo {

class CommandBar;
class JournalRecorder;
class SSHSession;

struct SnippetActions {
    std::function<QCoro::Task<void>(Snippet snippet, QString text)> insert;
    std::function<QCoro::Task<void>(Snippet snippet, QString text)> run;
};

// The command bar and the session are asked at the moment of use; either may be none then.
SnippetActions snippetActionsFor(std::function<CommandBar *()> commandBar, JournalRecorder &journal,
                                 std::function<std::shared_ptr<SSHSession>()> currentSession);

// Types the text and a carriage return into a connected session and journals it; with no session,
// one that is not connected, or an empty text it does nothing at all.
QCoro::Task<void> runAndRecord(QString text, JournalRecorder &journal, JournalKind kind,
                               std::shared_ptr<SSHSession> session, JournalMeta meta = {});

}  // namespace qo
