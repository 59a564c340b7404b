#pragma once

// What the SQL browser works on: the source chips (SQLite, and MySQL/MariaDB or PostgreSQL where the
// server has their clients), the SQLite files found in the current folder, the server's database
// list, and the credentials dialog that runWithDbAuth shows when a server rejects a login.

#include "services/db/db_auth.h"
#include "services/db/db_engine.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QVBoxLayout;

namespace qo {

class SecretsStore;
class SqliteController;

// The credentials dialog: user (empty, focused first) and password (prefilled, hidden); Connect
// answers both texts as typed, Cancel answers none.
QCoro::Task<std::optional<DbCredentials>> askDbCredentials(QWidget *context, DbEngineKind kind,
                                                           std::optional<QString> password);

// A stand-in for the dialog (tests); empty: askDbCredentials.
using DbCredentialsAsker = std::function<QCoro::Task<std::optional<DbCredentials>>(QWidget *context, DbEngineKind kind,
                                                                                   std::optional<QString> password)>;

// The prompt of runWithDbAuth for a screen: asked only while `context` is still there.
DbAuthPrompt dbAuthPromptFor(QWidget *context, DbCredentialsAsker asker = {});

// The SQLite files beside the open one (or in the shell's folder), the open one marked.
class DatabasesPanel : public QWidget {
    Q_OBJECT
public:
    DatabasesPanel(QStringList siblings, std::optional<QString> currentPath, bool scanning,
                   std::function<void(const QString &path)> onOpenFile, std::function<void()> onRefresh,
                   QWidget *parent = nullptr);
    // The text after the last "/", or the whole path.
    static QString basename(const QString &path);
};

struct DbSourceActions {
    // The server controller of an engine (made on first use by the browser).
    std::function<SqliteController *(DbEngineKind kind)> serverFor;
    // A database was opened on that server controller.
    std::function<void(SqliteController *controller, const QString &database)> onOpenServer;
    SecretsStore *secrets = nullptr;
    DbCredentialsAsker asker;
};

class DbSourceSelector : public QWidget {
    Q_OBJECT
public:
    // controller: the SQLite controller, whose probe decides which server chips appear. makePanel
    // builds the files panel shown while SQLite is the source, again on each change of the controller.
    DbSourceSelector(SqliteController *controller, std::function<DatabasesPanel *()> makePanel, DbSourceActions actions,
                     QWidget *parent = nullptr);
    ~DbSourceSelector() override;

    DbEngineKind kind() const { return m_kind; }
    void selectSource(DbEngineKind kind);

private:
    QCoro::Task<void> probe();
    QCoro::Task<void> loadDatabases();
    // The chosen engine's server controller with the loading state shown; null (nothing shown) when
    // there is none.
    SqliteController *startServerWork();
    QCoro::Task<void> openDatabase(QString name);
    QList<DbEngineKind> servers() const;
    void rebuild();

    QPointer<SqliteController> m_controller;
    std::function<DatabasesPanel *()> m_makePanel;
    DbSourceActions m_actions;
    std::optional<QList<DbEngineKind>> m_available;
    bool m_probing = true;
    DbEngineKind m_kind = DbEngineKind::sqlite;
    std::optional<QStringList> m_databases;
    bool m_loading = false;
    std::optional<QString> m_error;
    QVBoxLayout *m_layout = nullptr;
    QWidget *m_content = nullptr;
};

// The narrow layout's page around a selector; it closes after a file or a database was opened.
class DatabasesScreen : public QWidget {
    Q_OBJECT
public:
    DatabasesScreen(SqliteController *controller, std::function<void(const QString &path)> onOpenFile,
                    DbSourceActions actions, QWidget *parent = nullptr);

    DbSourceSelector *selector() const { return m_selector; }

private:
    DbSourceSelector *m_selector = nullptr;
};

}  // namespace qo
