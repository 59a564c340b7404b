#pragma once

// Runs a controller operation that may meet rejected credentials: on DbAuthRequired it reads the
// password stored for this server and engine, asks the user once (prefilled with it), keeps the
// answer on the controller, stores the password, and tries once more. A second rejection goes to the
// caller. The screens supply the prompt (the credentials dialog) and whether they are still shown.

#include "services/db/db_engine.h"

#include <functional>
#include <optional>

namespace QCoro {
template <typename T>
class Task;
}

namespace qo {

class SecretsStore;
class SqliteController;

struct DbAuthPrompt {
    // False once the screen that would show the prompt has gone: nothing is asked then.
    std::function<bool()> stillShown;
    // The credentials dialog: the engine, the password to prefill; none when cancelled.
    std::function<QCoro::Task<std::optional<DbCredentials>>(DbEngineKind kind, std::optional<QString> password)> ask;
};

// True when the action ran to its end (first or second try); false when it was given up at a
// prompt that was cancelled or never shown. Failures other than a first DbAuthRequired pass on.
QCoro::Task<bool> runWithDbAuth(SqliteController *controller, std::function<QCoro::Task<void>()> action,
                                SecretsStore *secrets, DbAuthPrompt prompt);

}  // namespace qo
