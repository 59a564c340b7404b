#pragma once

// The model behind the SQL browser: for one SSH client and one database engine it holds the open
// database (a SQLite file on the server, or a MySQL/MariaDB or PostgreSQL database by name), its
// tables, the selected table with 50-row paging, the current result grid, the busy flag and the last
// error, the SQLite files beside the open file, the credentials typed for a server engine and the
// probe of the server's clients. Every data operation is one remote command built by the engine.
//
// Use: construct it (AppState makes the SQLite one; the browser screen makes one per server engine),
// then open() a file or openServer() a database, then openTable(), paging, loadSchema() or
// runQuery(). Screens run these through runWithDbAuth, which answers DbAuthRequired by asking for
// credentials and trying once more. dispose() closes every running command and silences the
// controller; the owner deletes it afterwards (operations still in flight then end quietly).
//
// Operations are not serialised: whichever finishes last sets the grid and the error.

#ifndef Q_MOC_RUN
// moc cannot read the concepts header it pulls in.
#include "core/observable.h"
#endif

#include "services/db/db_engine.h"
#include "services/db/db_exec.h"
#include "services/db/db_probe.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>
#include <optional>

namespace QCoro {
template <typename T>
class Task;
}

namespace qo {

class Clock;
class SshClient;
class StorageService;

class SqliteController : public QObject {
    Q_OBJECT
public:
    static constexpr int kPageSize = 50;
    static constexpr std::chrono::seconds kCommandLimit{30};
    static constexpr std::chrono::seconds kProbeLimit{5};

    // engine: SQLite when null. remoteCwd: followed at once when given (a scan starts when it changes
    // while nothing is open).
    SqliteController(std::shared_ptr<SshClient> client, std::optional<QString> serverKey, StorageService &storage,
                     std::optional<QString> connectionId = std::nullopt,
                     Observable<std::optional<QString>> *remoteCwd = nullptr,
                     std::shared_ptr<const DbEngine> engine = nullptr, QObject *parent = nullptr);
    ~SqliteController() override;

    // Stand-ins for tests: the command runner, the clock of the time limits and the limit itself.
    void setExecFunction(DbExecFunction exec) { m_exec = std::move(exec); }
    void setClock(Clock &clock) { m_clock = &clock; }
    void setCommandLimit(std::chrono::milliseconds limit) { m_limit = limit; }

    const std::shared_ptr<SshClient> &client() const { return m_client; }
    const std::optional<QString> &serverKey() const { return m_serverKey; }
    const std::optional<QString> &connectionId() const { return m_connectionId; }
    StorageService &storage() const { return m_storage; }
    const DbEngine &engine() const { return *m_engine; }
    // The working directory the shell reported last, as far as this controller has heard.
    const std::optional<QString> &remoteCwd() const { return m_cwd; }

    const std::optional<QString> &path() const { return m_path; }
    const QStringList &tables() const { return m_tables; }
    const std::optional<QString> &selectedTable() const { return m_selectedTable; }
    bool showingSchema() const { return m_showingSchema; }
    int offset() const { return m_offset; }
    const std::optional<qint64> &totalRows() const { return m_totalRows; }
    const DbRows &rows() const { return m_rows; }
    const QStringList &columns() const { return m_columns; }
    const QStringList &siblings() const { return m_siblings; }
    bool scanningSiblings() const { return m_scanningSiblings; }
    bool busy() const { return m_busy; }
    const std::optional<QString> &error() const { return m_error; }
    const std::optional<DbCredentials> &credentials() const { return m_credentials; }
    void setCredentials(std::optional<DbCredentials> credentials) { m_credentials = std::move(credentials); }
    const std::optional<DbProbeResult> &probeResult() const { return m_probeResult; }
    bool isDisposed() const { return m_disposed; }
    // Commands running now (each holds an exec channel).
    int runningCommands() const;

    // None unless both the server key and a path are there: "key|path" for SQLite, "key|kind:name"
    // for server databases.
    std::optional<QString> historyKey() const;

    // Each fails only with DbAuthRequired; every other failure becomes error().
    QCoro::Task<void> open(QString path, QString notInstalledMessage);
    QCoro::Task<void> openServer(QString database);
    QCoro::Task<void> openTable(QString table);
    QCoro::Task<void> loadRows();
    QCoro::Task<void> loadSchema();
    QCoro::Task<void> runQuery(QString sql);
    QCoro::Task<void> nextPage();
    QCoro::Task<void> prevPage();
    // Every failure goes to the caller; the state is left as it was.
    QCoro::Task<QStringList> listDatabases();
    // The server's engines, or none when the probe failed; probes at most once per controller.
    QCoro::Task<std::optional<QList<DbEngineKind>>> probeEngines();
    // Refreshes siblings(); never fails.
    QCoro::Task<void> discoverSiblingDatabases();
    // Closes every running command, stops following the working directory and notifies nobody again.
    void dispose();

Q_SIGNALS:
    void changed();

private:
    struct Probe;
    QCoro::Task<ExecOutput> exec(DbCommand command, std::chrono::milliseconds limit);
    QCoro::Task<DbRows> execEngine(DbCommand command);
    QCoro::Task<DbRows> query(QString sql);
    QCoro::Task<void> runProbe(std::shared_ptr<Probe> probe);
    // The common ending of a failed data operation: auth passes on, the rest becomes the error.
    void failed(std::exception_ptr error);
    void resetForOpen();
    // The common ending of a successful load: the tables (or the rows and their columns) are shown.
    void showTables(const DbRows &rows);
    void showRows(DbRows rows);
    void notify();
    void onRemoteCwdChanged();

    std::shared_ptr<SshClient> m_client;
    std::optional<QString> m_serverKey;
    StorageService &m_storage;
    std::optional<QString> m_connectionId;
    std::shared_ptr<const DbEngine> m_engine;
    DbExecFunction m_exec;
    Clock *m_clock;
    std::chrono::milliseconds m_limit = kCommandLimit;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    std::shared_ptr<QList<std::shared_ptr<DbExecHandle>>> m_running =
        std::make_shared<QList<std::shared_ptr<DbExecHandle>>>();

    std::optional<QString> m_cwd;
    Subscription m_cwdSubscription;
    std::optional<QString> m_path;
    QStringList m_tables;
    std::optional<QString> m_selectedTable;
    bool m_showingSchema = false;
    int m_offset = 0;
    std::optional<qint64> m_totalRows;
    DbRows m_rows;
    QStringList m_columns;
    QStringList m_siblings;
    bool m_scanningSiblings = false;
    bool m_busy = false;
    std::optional<QString> m_error;
    std::optional<DbCredentials> m_credentials;
    std::shared_ptr<Probe> m_probe;
    std::optional<DbProbeResult> m_probeResult;
    bool m_disposed = false;
};

}  // namespace qo
