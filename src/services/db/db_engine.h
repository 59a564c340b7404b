#pragma once

// The database browsers have no database driver: every operation is one shell command run over an
// exec channel on the server, starting the database's own command-line client (sqlite3,
// mysql/mariadb, psql) in a machine-readable output mode. This header holds what every such
// operation goes through: the engines that build the command lines and parse the clients' output,
// and the classification of a finished command into rejected credentials, an error text or rows.
//
// Passwords never appear on a command line (where `ps` shows them to every user of the server): a
// command that carries credentials reads the password from its standard input into the client's
// environment variable, and DbCommand::input holds that line. Without credentials the input is empty
// and the runner sends end-of-file at once.

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <optional>
#include <stdexcept>

namespace qo {

enum class DbEngineKind { sqlite, mysql, postgres };

// "sqlite", "mysql", "postgres": written into history keys, secret keys, snippets and the journal.
QString dbEngineKindName(DbEngineKind kind);
std::optional<DbEngineKind> dbEngineKindFromName(const QString &name);
// "SQLite", "MySQL/MariaDB", "PostgreSQL".
QString dbEngineLabel(DbEngineKind kind);

// User and password exactly as typed (not trimmed).
struct DbCredentials {
    QString user;
    QString password;
    friend bool operator==(const DbCredentials &, const DbCredentials &) = default;
};

// The result of one remote command, both streams decoded as UTF-8 (malformed bytes replaced).
struct ExecOutput {
    QString out;
    QString err;
};

// One remote command: the line the shell runs and the bytes written to its standard input before
// end-of-file (the password line, or nothing).
struct DbCommand {
    QString line;
    QByteArray input;
    friend bool operator==(const DbCommand &, const DbCommand &) = default;
};

// A cell: a null QVariant is SQL NULL ("none"); text is a QString; SQLite's JSON numbers keep their
// type (qint64 or double).
using DbValue = QVariant;

// One result row: column names in the client's order and one value per column. The name list is
// shared between the rows of one result; the values are kept packed (UTF-8 text and one word per
// cell), so a large result costs little more memory than the client's output.
class DbRow {
public:
    QStringList keys;

    DbRow() = default;
    DbRow(QStringList names, const QList<DbValue> &values);

    qsizetype size() const { return m_cells.size(); }
    // None (a null value) past the end.
    DbValue at(qsizetype i) const;
    bool isNull(qsizetype i) const;
    // The text form of cell i, the empty text for none.
    QString text(qsizetype i) const;
    QList<DbValue> values() const;
    // None when the row has no such column.
    DbValue value(const QString &key) const;
    // Sets a column's value; a name already present keeps its place and takes the new value.
    void set(const QString &key, const DbValue &value);

    // Building a row cell by cell (the readers): text as UTF-16 or as UTF-8 bytes, none, or a JSON
    // number / literal kept as its source text.
    void appendText(QStringView text);
    void appendNull();
    void appendNumber(QStringView source, bool integer);
    // Reserves room for about this many bytes of text and cells.
    void reserve(qsizetype bytes, qsizetype cells);
    // Appends one UTF-16 code unit sequence to the text of the cell being built; finishCell ends it.
    QByteArray &pendingText() { return m_data; }
    void finishTextCell();

    friend bool operator==(const DbRow &, const DbRow &) = default;

private:
    enum Kind : quint32 { textKind = 0, nullKind = 1, integerKind = 2, realKind = 3 };
    static constexpr int kKindShift = 29;
    static constexpr quint32 kEndMask = (1u << kKindShift) - 1;
    void appendCell(Kind kind) { m_cells.append((quint32(kind) << kKindShift) | quint32(m_data.size())); }
    qsizetype begin(qsizetype i) const { return i == 0 ? 0 : qsizetype(m_cells.at(i - 1) & kEndMask); }
    qsizetype end(qsizetype i) const { return qsizetype(m_cells.at(i) & kEndMask); }
    Kind kind(qsizetype i) const { return Kind(m_cells.at(i) >> kKindShift); }

    QByteArray m_data;
    QList<quint32> m_cells;
};

// Appends the UTF-16 text to the bytes as UTF-8; a lone surrogate becomes U+FFFD.
void appendUtf8(QByteArray &out, QStringView text);

using DbRows = QList<DbRow>;

// The text form of a value in the grid and the name lists; the empty text for none.
QString dbValueText(const DbValue &value);

// The server rejected the credentials (or asked for some). message: the trimmed standard error.
class DbAuthRequired : public std::runtime_error {
public:
    explicit DbAuthRequired(const QString &message) : std::runtime_error(message.toStdString()), m_message(message) {}
    QString message() const { return m_message; }

private:
    QString m_message;
};

// A failed database operation whose text is shown as it stands: the client's error text, the
// time-out, the output cap, a missing client or session.
class DbError : public std::runtime_error {
public:
    explicit DbError(const QString &message) : std::runtime_error(message.toStdString()), m_message(message) {}
    QString message() const { return m_message; }

private:
    QString m_message;
};

// The text form of a failure as the browsers show it.
QString dbFailureText(const std::exception_ptr &error);

class DbEngine {
public:
    virtual ~DbEngine() = default;
    virtual DbEngineKind kind() const = 0;
    virtual DbCommand queryCommand(const QString &database, const QString &sql,
                                   const std::optional<DbCredentials> &credentials) const = 0;
    virtual DbCommand listTablesCommand(const QString &database,
                                        const std::optional<DbCredentials> &credentials) const = 0;
    // None for SQLite: it has no server to ask.
    virtual std::optional<DbCommand> listDatabasesCommand(const std::optional<DbCredentials> &credentials) const = 0;
    virtual DbCommand tableSchemaCommand(const QString &database, const QString &table,
                                         const std::optional<DbCredentials> &credentials) const = 0;
    virtual QString quoteIdent(const QString &name) const = 0;
    virtual DbRows parseRows(const QString &out) const = 0;
    virtual std::optional<QString> meaningfulError(const QString &err) const = 0;
    // Whether standard error says the server rejected (or wants) credentials. Some answers only
    // mean that when the command carried none.
    virtual bool isAuthError(const QString &err, bool withCredentials) const = 0;
};

class SqliteEngine final : public DbEngine {
public:
    DbEngineKind kind() const override { return DbEngineKind::sqlite; }
    DbCommand queryCommand(const QString &database, const QString &sql,
                           const std::optional<DbCredentials> &credentials) const override;
    DbCommand listTablesCommand(const QString &database,
                                const std::optional<DbCredentials> &credentials) const override;
    std::optional<DbCommand> listDatabasesCommand(const std::optional<DbCredentials> &) const override { return {}; }
    DbCommand tableSchemaCommand(const QString &database, const QString &table,
                                 const std::optional<DbCredentials> &credentials) const override;
    QString quoteIdent(const QString &name) const override;
    DbRows parseRows(const QString &out) const override;
    std::optional<QString> meaningfulError(const QString &err) const override;
    bool isAuthError(const QString &, bool) const override { return false; }
};

class MysqlEngine final : public DbEngine {
public:
    explicit MysqlEngine(QString clientName = QStringLiteral("mysql")) : m_clientName(std::move(clientName)) {}
    const QString &clientName() const { return m_clientName; }
    DbEngineKind kind() const override { return DbEngineKind::mysql; }
    DbCommand queryCommand(const QString &database, const QString &sql,
                           const std::optional<DbCredentials> &credentials) const override;
    DbCommand listTablesCommand(const QString &database,
                                const std::optional<DbCredentials> &credentials) const override;
    std::optional<DbCommand> listDatabasesCommand(const std::optional<DbCredentials> &credentials) const override;
    DbCommand tableSchemaCommand(const QString &database, const QString &table,
                                 const std::optional<DbCredentials> &credentials) const override;
    QString quoteIdent(const QString &name) const override;
    DbRows parseRows(const QString &out) const override;
    std::optional<QString> meaningfulError(const QString &err) const override;
    bool isAuthError(const QString &err, bool withCredentials) const override;

private:
    DbCommand base(const std::optional<DbCredentials> &credentials, const QString &rest) const;
    QString m_clientName;
};

class PostgresEngine final : public DbEngine {
public:
    DbEngineKind kind() const override { return DbEngineKind::postgres; }
    DbCommand queryCommand(const QString &database, const QString &sql,
                           const std::optional<DbCredentials> &credentials) const override;
    DbCommand listTablesCommand(const QString &database,
                                const std::optional<DbCredentials> &credentials) const override;
    std::optional<DbCommand> listDatabasesCommand(const std::optional<DbCredentials> &credentials) const override;
    DbCommand tableSchemaCommand(const QString &database, const QString &table,
                                 const std::optional<DbCredentials> &credentials) const override;
    QString quoteIdent(const QString &name) const override;
    DbRows parseRows(const QString &out) const override;
    std::optional<QString> meaningfulError(const QString &err) const override;
    bool isAuthError(const QString &err, bool withCredentials) const override;
};

// "sqlite3 -json " + the quoted path + " " + the quoted SQL.
QString sqliteCommand(const QString &path, const QString &sql);

// The clients' output readers.
DbRows parseSqliteJson(const QString &out);
DbRows parseMysqlBatch(const QString &out);
DbRows parsePostgresCsv(const QString &out);
// MySQL batch-mode cell escapes (\t, \n, \0, \\).
QString unescapeMysqlCell(const QString &cell);

// Each row's first value as text, empty ones dropped, order kept.
QStringList firstColumn(const DbRows &rows);

// Rejected credentials (DbAuthRequired), a meaningful error (DbError), or the parsed rows.
DbRows classifyDbOutput(const DbEngine &engine, const ExecOutput &output, bool withCredentials);

}  // namespace qo
