#include "services/db/db_auth.h"

#include "core/log.h"
#include "platform/secrets/secret_keys.h"
#include "platform/secrets/secrets_store.h"
#include "services/db/sqlite_controller.h"

#include <QCoroTask>
#include <QPointer>

namespace qo {

QCoro::Task<bool> runWithDbAuth(SqliteController *controller, std::function<QCoro::Task<void>()> action,
                                SecretsStore *secrets, DbAuthPrompt prompt) {
    const QPointer<SqliteController> guard(controller);
    try {
        auto first = action();
        co_await std::move(first);
        co_return true;
    } catch (const DbAuthRequired &) {
        // Asked below, outside the handler.
    }
    if (!guard) co_return false;
    const DbEngineKind kind = guard->engine().kind();
    const std::optional<QString> serverKey = guard->serverKey();
    std::optional<QString> stored;
    if (serverKey && secrets) {
        try {
            auto reading = secrets->read(SecretKeys::dbPassword(*serverKey, dbEngineKindName(kind)));
            stored = co_await std::move(reading);
        } catch (const std::exception &e) {
            debugLog(QStringLiteral("db"), QStringLiteral("stored database password: ") + QString::fromUtf8(e.what()));
        }
    }
    if (!guard || (prompt.stillShown && !prompt.stillShown()) || !prompt.ask) co_return false;
    auto asking = prompt.ask(kind, stored);
    const std::optional<DbCredentials> answer = co_await std::move(asking);
    if (!answer || !guard) co_return false;
    guard->setCredentials(answer);
    if (serverKey && secrets) {
        try {
            auto writing = secrets->write(SecretKeys::dbPassword(*serverKey, dbEngineKindName(kind)), answer->password);
            co_await std::move(writing);
        } catch (const std::exception &e) {
            debugLog(QStringLiteral("db"),
                     QStringLiteral("storing the database password: ") + QString::fromUtf8(e.what()));
        }
    }
    if (!guard) co_return false;
    auto second = action();
    co_await std::move(second);
    co_return true;
}

}  // namespace qo
