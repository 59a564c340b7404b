#include "services/db/sqlite_controller.h"

#include "core/clock.h"
#include "core/with_timeout.h"
#include "services/storage/storage_service.h"
#include "utils/journal/journal_redaction.h"

#include <QCoreApplication>
#include <QCoroTask>

#include <algorithm>
#include <coroutine>
#include <vector>

namespace qo {

// The one probe of a controller, shared by everyone who asks while it runs and after.
struct SqliteController::Probe {
    bool done = false;
    std::optional<QList<DbEngineKind>> answer;
    std::vector<std::coroutine_handle<>> waiters;

    void finish(std::optional<QList<DbEngineKind>> value) {
        answer = std::move(value);
        done = true;
        // Resumed from the event loop, never inside the finishing coroutine.
        for (std::coroutine_handle<> h : std::exchange(waiters, {})) {
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [h] { h.resume(); }, Qt::QueuedConnection);
        }
    }

    struct Awaiter {
        std::shared_ptr<Probe> probe;
        bool await_ready() const noexcept { return probe->done; }
        void await_suspend(std::coroutine_handle<> h) { probe->waiters.push_back(h); }
        void await_resume() const noexcept {}
    };
};

SqliteController::SqliteController(std::shared_ptr<SshClient> client, std::optional<QString> serverKey,
                                   StorageService &storage, std::optional<QString> connectionId,
                                   Observable<std::optional<QString>> *remoteCwd,
                                   std::shared_ptr<const DbEngine> engine, QObject *parent)
    : QObject(parent),
      m_client(client),
      m_serverKey(std::move(serverKey)),
      m_storage(storage),
      m_connectionId(std::move(connectionId)),
      m_engine(engine ? std::move(engine) : std::make_shared<SqliteEngine>()),
      m_exec(sshDbExec(std::move(client))),
      m_clock(&Clock::system()) {
    if (remoteCwd) {
        m_cwd = remoteCwd->value();
        m_cwdSubscription = remoteCwd->subscribe([this](const std::optional<QString> &cwd) {
            if (m_disposed) return;
            m_cwd = cwd;
            onRemoteCwdChanged();
        });
    }
}

SqliteController::~SqliteController() {
    *m_alive = false;
    for (const auto &handle : std::as_const(*m_running)) handle->close();
}

int SqliteController::runningCommands() const { return int(m_running->size()); }

std::optional<QString> SqliteController::historyKey() const {
    if (!m_serverKey || !m_path) return std::nullopt;
    if (m_engine->kind() == DbEngineKind::sqlite) return *m_serverKey + QLatin1Char('|') + *m_path;
    return *m_serverKey + QLatin1Char('|') + dbEngineKindName(m_engine->kind()) + QLatin1Char(':') + *m_path;
}

void SqliteController::notify() {
    if (!m_disposed) Q_EMIT changed();
}

void SqliteController::failed(std::exception_ptr error) {
    m_busy = false;
    try {
        std::rethrow_exception(error);
    } catch (const DbAuthRequired &) {
        notify();
        throw;
    } catch (...) {
        m_error = dbFailureText(error);
        notify();
    }
}

void SqliteController::resetForOpen() {
    m_busy = true;
    m_error.reset();
    m_selectedTable.reset();
    m_showingSchema = false;
    m_rows.clear();
    m_columns.clear();
    m_siblings.clear();
    notify();
}

namespace {

// Keeps a command in the running list until its runner has really finished (its channel closed),
// also after the caller stopped waiting for it.
QCoro::Task<ExecOutput> tracked(QCoro::Task<ExecOutput> task,
                                std::shared_ptr<QList<std::shared_ptr<DbExecHandle>>> running,
                                std::shared_ptr<DbExecHandle> handle) {
    struct Forget {
        std::shared_ptr<QList<std::shared_ptr<DbExecHandle>>> running;
        std::shared_ptr<DbExecHandle> handle;
        ~Forget() { running->removeAll(handle); }
    } forget{std::move(running), std::move(handle)};
    co_return co_await std::move(task);
}

}  // namespace

QCoro::Task<ExecOutput> SqliteController::exec(DbCommand command, std::chrono::milliseconds limit) {
    if (m_disposed) throw DbError(dbStoppedText());
    auto handle = std::make_shared<DbExecHandle>();
    m_running->append(handle);
    auto started = tracked(m_exec(std::move(command), handle), m_running, handle);
    auto bounded = withTimeout(*m_clock, limit, std::move(started));
    std::optional<ExecOutput> output = co_await std::move(bounded);
    if (!output) {
        // The limit passed: the channel goes now, not when the server finally answers.
        handle->close();
        throw DbError(dbTimeoutText(int(std::chrono::duration_cast<std::chrono::seconds>(limit).count())));
    }
    co_return std::move(*output);
}

QCoro::Task<DbRows> SqliteController::execEngine(DbCommand command) {
    const auto engine = m_engine;
    const bool withCredentials = m_credentials.has_value();
    auto running = exec(std::move(command), m_limit);
    const ExecOutput output = co_await std::move(running);
    co_return classifyDbOutput(*engine, output, withCredentials);
}

QCoro::Task<DbRows> SqliteController::query(QString sql) {
    if (!m_path) throw DbError(QStringLiteral("No database is open."));
    auto running = execEngine(m_engine->queryCommand(*m_path, sql, m_credentials));
    co_return co_await std::move(running);
}

void SqliteController::showTables(const DbRows &rows) {
    m_tables = firstColumn(rows);
    m_busy = false;
    notify();
}

void SqliteController::showRows(DbRows rows) {
    m_rows = std::move(rows);
    m_columns = m_rows.isEmpty() ? QStringList() : m_rows.first().keys;
    m_busy = false;
    notify();
}

QCoro::Task<void> SqliteController::open(QString path, QString notInstalledMessage) {
    const QString trimmed = path.trimmed();
    if (trimmed.isEmpty()) co_return;
    const auto alive = m_alive;
    resetForOpen();
    try {
        auto which = exec(DbCommand{QStringLiteral("which sqlite3"), {}}, m_limit);
        const ExecOutput found = co_await std::move(which);
        if (!*alive) co_return;
        if (found.out.trimmed().isEmpty()) throw DbError(notInstalledMessage);
        m_path = trimmed;
        auto listing = execEngine(m_engine->listTablesCommand(trimmed, m_credentials));
        const DbRows rows = co_await std::move(listing);
        if (!*alive) co_return;
        showTables(rows);
    } catch (...) {
        if (!*alive) co_return;
        failed(std::current_exception());
        co_return;
    }
    auto scan = discoverSiblingDatabases();
    Q_UNUSED(scan);
}

QCoro::Task<void> SqliteController::openServer(QString database) {
    const QString trimmed = database.trimmed();
    if (trimmed.isEmpty()) co_return;
    const auto alive = m_alive;
    resetForOpen();
    m_path = trimmed;
    try {
        auto listing = execEngine(m_engine->listTablesCommand(trimmed, m_credentials));
        const DbRows rows = co_await std::move(listing);
        if (!*alive) co_return;
        showTables(rows);
    } catch (...) {
        if (!*alive) co_return;
        failed(std::current_exception());
    }
}

QCoro::Task<void> SqliteController::openTable(QString table) {
    m_selectedTable = table;
    m_showingSchema = false;
    m_offset = 0;
    m_totalRows.reset();
    auto loading = loadRows();
    co_await std::move(loading);
}

QCoro::Task<void> SqliteController::loadRows() {
    if (!m_selectedTable) co_return;
    const auto alive = m_alive;
    const QString table = *m_selectedTable;
    m_busy = true;
    m_error.reset();
    notify();
    try {
        if (!m_totalRows) {
            auto counting =
                query(QStringLiteral("SELECT COUNT(*) AS n FROM ") + m_engine->quoteIdent(table) + QStringLiteral(";"));
            const DbRows counted = co_await std::move(counting);
            if (!*alive) co_return;
            bool ok = false;
            const qint64 n =
                counted.isEmpty() ? 0 : dbValueText(counted.first().value(QStringLiteral("n"))).toLongLong(&ok);
            m_totalRows = ok ? n : 0;
        }
        auto page = query(QStringLiteral("SELECT * FROM ") + m_engine->quoteIdent(table) + QStringLiteral(" LIMIT ") +
                          QString::number(kPageSize) + QStringLiteral(" OFFSET ") + QString::number(m_offset) +
                          QStringLiteral(";"));
        DbRows rows = co_await std::move(page);
        if (!*alive) co_return;
        m_showingSchema = false;
        showRows(std::move(rows));
    } catch (...) {
        if (!*alive) co_return;
        failed(std::current_exception());
    }
}

QCoro::Task<void> SqliteController::loadSchema() {
    if (!m_selectedTable) co_return;
    const auto alive = m_alive;
    m_busy = true;
    m_error.reset();
    notify();
    try {
        if (!m_path) throw DbError(QStringLiteral("No database is open."));
        auto loading = execEngine(m_engine->tableSchemaCommand(*m_path, *m_selectedTable, m_credentials));
        DbRows rows = co_await std::move(loading);
        if (!*alive) co_return;
        m_showingSchema = true;
        showRows(std::move(rows));
    } catch (...) {
        if (!*alive) co_return;
        failed(std::current_exception());
    }
}

QCoro::Task<void> SqliteController::runQuery(QString sql) {
    const QString trimmed = sql.trimmed();
    if (trimmed.isEmpty() || !m_path) co_return;
    const auto alive = m_alive;
    m_busy = true;
    m_error.reset();
    m_selectedTable.reset();
    m_showingSchema = false;
    m_totalRows.reset();
    notify();
    std::optional<QString> key;
    try {
        auto running = query(trimmed);
        DbRows rows = co_await std::move(running);
        if (!*alive) co_return;
        showRows(std::move(rows));
        key = historyKey();
    } catch (...) {
        if (!*alive) co_return;
        failed(std::current_exception());
        co_return;
    }
    // A statement that carries a password (CREATE USER … IDENTIFIED BY …) stays out of the history,
    // which is stored in the clear.
    if (key && redactCommandSecrets(trimmed) == trimmed) {
        auto adding = m_storage.addSqlHistory(*key, trimmed);
        co_await std::move(adding);
    }
}

QCoro::Task<void> SqliteController::nextPage() {
    if (!m_totalRows || m_offset + kPageSize >= *m_totalRows) co_return;
    m_offset += kPageSize;
    auto loading = loadRows();
    co_await std::move(loading);
}

QCoro::Task<void> SqliteController::prevPage() {
    if (m_offset <= 0) co_return;
    m_offset = std::max(0, m_offset - kPageSize);
    auto loading = loadRows();
    co_await std::move(loading);
}

QCoro::Task<QStringList> SqliteController::listDatabases() {
    const std::optional<DbCommand> command = m_engine->listDatabasesCommand(m_credentials);
    if (!command) co_return QStringList();
    auto listing = execEngine(*command);
    const DbRows rows = co_await std::move(listing);
    co_return firstColumn(rows);
}

QCoro::Task<std::optional<QList<DbEngineKind>>> SqliteController::probeEngines() {
    std::shared_ptr<Probe> probe = m_probe;
    if (!probe) {
        probe = std::make_shared<Probe>();
        m_probe = probe;
        auto started = runProbe(probe);
        Q_UNUSED(started);
    }
    Probe::Awaiter waiting{probe};
    co_await waiting;
    // QCoro moves from an lvalue given to co_return: every caller gets a copy of the one answer.
    std::optional<QList<DbEngineKind>> answer = probe->answer;
    co_return answer;
}

QCoro::Task<void> SqliteController::runProbe(std::shared_ptr<Probe> probe) {
    const auto alive = m_alive;
    std::optional<QList<DbEngineKind>> answer;
    try {
        auto running = exec(DbCommand{dbProbeCommand(), {}}, std::min<std::chrono::milliseconds>(kProbeLimit, m_limit));
        const ExecOutput output = co_await std::move(running);
        if (*alive) {
            if (const std::optional<DbProbeResult> parsed = parseDbProbe(output.out)) {
                m_probeResult = parsed;
                answer = parsed->engines;
            }
        }
    } catch (...) {
        // A failed probe means no server engine is known.
    }
    probe->finish(std::move(answer));
}

QCoro::Task<void> SqliteController::discoverSiblingDatabases() {
    if (m_engine->kind() != DbEngineKind::sqlite || m_disposed) co_return;
    const std::optional<QString> folder = siblingScanDir(m_path, m_cwd, m_storage.getSqliteDbHistory());
    if (!folder) co_return;
    const auto alive = m_alive;
    m_scanningSiblings = true;
    notify();
    QStringList found;
    try {
        auto running = exec(DbCommand{siblingDbsCommand(*folder), {}}, m_limit);
        const ExecOutput output = co_await std::move(running);
        for (const QString &line : output.out.split(QLatin1Char('\n'))) {
            const QString path = line.trimmed();
            if (!path.isEmpty()) found << path;
        }
        std::sort(found.begin(), found.end());
    } catch (...) {
        found.clear();
    }
    if (!*alive) co_return;
    m_siblings = found;
    m_scanningSiblings = false;
    notify();
}

void SqliteController::onRemoteCwdChanged() {
    if (m_path || m_scanningSiblings) return;
    auto scan = discoverSiblingDatabases();
    Q_UNUSED(scan);
}

void SqliteController::dispose() {
    m_cwdSubscription.cancel();
    m_disposed = true;
    for (const auto &handle : QList(*m_running)) handle->close();
}

}  // namespace qo
