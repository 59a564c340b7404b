#pragma once

#include "core/clock.h"

#include <QList>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>
#include <stdexcept>

namespace QCoro {
template <typename T>
class Task;
}

namespace qo {

// One tmux session on the server.
struct TmuxSession {
    QString name;
    int windows = 0;
    // Clients attached; 1 or more means in use.
    int attached = 0;
    friend bool operator==(const TmuxSession &, const TmuxSession &) = default;
};

struct TmuxActionOutcome {
    bool ok = false;
    // What the command printed when it failed; none when it failed without output.
    std::optional<QString> detail;
};

// Runs one command on the session's server in an exec channel of its own and returns standard output
// and standard error together, decoded as UTF-8.
using TmuxRunner = std::function<QCoro::Task<QString>(QString command)>;

// A session name that trims to nothing.
class TmuxNameError : public std::invalid_argument {
public:
    TmuxNameError() : std::invalid_argument("Invalid argument (name): nombre de sesión vacío") {}
};

// Builds the tmux command lines of the sessions sheet, runs them and judges their output. tmux prints
// nothing when these commands succeed.
namespace TmuxControl {

inline constexpr std::chrono::seconds kTimeout{8};

QString listCommand();
// Each name goes as one single-quoted word; a name that trims to nothing throws TmuxNameError.
QString switchCommand(const QString &name);
QString renameCommand(const QString &oldName, const QString &newName);
// Creates the session detached, then switches the client to it.
QString newCommand(const QString &name);

// The sessions in the list command's output, in its order; lines that do not parse are skipped.
// The counts are taken from the right, so a name may itself hold "|".
QList<TmuxSession> parseSessions(const QString &output);

// The sessions, or none when the server cannot be asked (no tmux, no server, a failure, or no answer
// within 8 s).
QCoro::Task<std::optional<QList<TmuxSession>>> listSessions(TmuxRunner run, Clock &clock = Clock::system());

// Runs a command with the same time-out: empty output is success, anything printed is the failure's
// detail, and a command that cannot run or times out fails without detail.
QCoro::Task<TmuxActionOutcome> runAction(TmuxRunner run, QString command, Clock &clock = Clock::system());

// Not empty after trimming, and no ".", ":" or control character (tmux separates session, window and
// pane with the first two).
bool isValidSessionName(const QString &text);

}  // namespace TmuxControl

}  // namespace qo
