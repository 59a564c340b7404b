#pragma once

// The SQL console: browses a SQLite file on the server of the active SSH session, or a MySQL/MariaDB
// or PostgreSQL database of that server. It shows the table list, paged table contents and schemas,
// runs free SQL (asking before anything that may write, and journalling writes that ran), and gives
// the query history and saved snippets in a rail (wide window) or as pages (narrow window).
//
// The terminal screen keeps one embedded instance inside its SQL tab while AppState holds the SQLite
// controller. The screen makes one server controller per server engine on first use, on the active
// session's client; they are disposed with the screen, and replaced when AppState's SQLite
// controller is (the SQL tab moved to another session's client).

#include "services/db/sqlite_controller.h"

#include "screens/database/db_source_selector.h"
#include "screens/database/sql_panels.h"

#include <QAbstractTableModel>
#include <QMap>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QTableView;
class QToolButton;
class QVBoxLayout;

namespace qo {

class AppState;
class Clock;
class JournalRecorder;
class SecretsStore;

// The grid's rows as a table model: one column per name, "NULL" (dimmed) for none.
class DbRowsModel : public QAbstractTableModel {
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;
    void setRows(QStringList columns, DbRows rows);
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    QStringList m_columns;
    DbRows m_rows;
};

// "0" for an empty table; else "first–last / total" ("?" while the total is unknown).
QString sqlPageLabel(int offset, int rowCount, const std::optional<qint64> &totalRows);

struct SqliteBrowserOptions {
    bool embedded = false;
    // The remote file browser in pick mode: a page that calls onPick with a file's path and closes.
    std::function<QWidget *(std::function<void(const QString &path)> onPick)> sftpPicker;
    // Stand-ins for tests: the credentials dialog, and a hook on each server controller made.
    DbCredentialsAsker asker;
    std::function<void(SqliteController &controller)> serverControllerMade;
    // Time for the history's ages; the system clock when null.
    Clock *clock = nullptr;
};

// Runs free SQL on a controller: anything the write guard does not accept as read-only is confirmed
// first (Cancel runs nothing), then run through runWithDbAuth; a write that ran without error is
// journalled once as sqlWrite with the engine and the database. A second credentials rejection
// ends in a toast over `context`.
QCoro::Task<void> confirmAndRunQuery(QWidget *context, SqliteController *controller, QString sql,
                                     JournalRecorder *journal, SecretsStore *secrets, DbCredentialsAsker asker = {});

class SqliteBrowserScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWideFrom = 760;

    SqliteBrowserScreen(AppState &app, SqliteBrowserOptions options = {}, QWidget *parent = nullptr);
    ~SqliteBrowserScreen() override;

    // The controller shown: the active server controller, else AppState's SQLite controller.
    SqliteController *shownController() const;
    bool isWide() const { return m_wide; }
    QLineEdit *pathField() const { return m_pathField; }
    QPlainTextEdit *queryField() const { return m_queryField; }
    QTableView *grid() const { return m_grid; }

    // What the rail and the pages call back.
    void loadSql(const QString &sql);
    SqliteController *serverController(DbEngineKind kind);
    void onOpenServer(SqliteController *controller, const QString &database);
    void backToFiles();
    void openPath(const QString &path);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void build();
    void rebuild();
    void rebuildRail();
    void rebuildTables();
    void updateGrid();
    void followShownController();
    void syncToAppState();
    void guard(std::function<QCoro::Task<void>()> action);
    void runQuery();
    void pickFromSftp();
    void openDatabasesScreen();
    void openHistoryScreen();
    void openSnippetsScreen();
    DbSourceActions sourceActions();
    SqlHistoryActions historyActions();
    SqlSnippetActions snippetActions();
    SqliteController *sqliteController() const;

    AppState &m_app;
    SqliteBrowserOptions m_options;
    QPointer<SqliteController> m_knownSqlite;
    std::map<DbEngineKind, std::unique_ptr<SqliteController>> m_serverControllers;
    QPointer<SqliteController> m_activeServer;
    QPointer<SqliteController> m_listening;
    QMetaObject::Connection m_listenConnection;
    bool m_pathPrefilled = false;
    int m_railTab = 0;
    bool m_railExpanded = true;
    bool m_wide = true;

    QStackedWidget *m_states = nullptr;
    QWidget *m_rail = nullptr;
    QWidget *m_railDivider = nullptr;
    QWidget *m_sqliteRow = nullptr;
    QWidget *m_serverRow = nullptr;
    QLabel *m_serverLabel = nullptr;
    QLabel *m_serverKeyLabel = nullptr;
    QLineEdit *m_pathField = nullptr;
    QToolButton *m_recent = nullptr;
    QLabel *m_errorBanner = nullptr;
    QWidget *m_toolsRow = nullptr;
    QWidget *m_openArea = nullptr;
    QWidget *m_tableStrip = nullptr;
    QPlainTextEdit *m_queryField = nullptr;
    QToolButton *m_runButton = nullptr;
    QWidget *m_tableBar = nullptr;
    QPushButton *m_schemaButton = nullptr;
    QPushButton *m_rowsButton = nullptr;
    QToolButton *m_prevButton = nullptr;
    QToolButton *m_nextButton = nullptr;
    QLabel *m_pageLabel = nullptr;
    QStackedWidget *m_gridStates = nullptr;
    QTableView *m_grid = nullptr;
    DbRowsModel *m_model = nullptr;
};

}  // namespace qo
