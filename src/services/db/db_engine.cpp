#include "services/db/db_engine.h"

#include "platform/ssh/ssh_types.h"
#include "utils/shell/shell_quote.h"

#include <nlohmann/json.hpp>

#include <QLocale>
#include <QRegularExpression>

namespace qo {

namespace {

// Reads the password line from standard input into the client's variable, so it never sits on the
// command line; `IFS=` and `-r` keep blanks and backslashes as typed.
QString passwordPrelude(const char *variable) {
    const QString name = QString::fromLatin1(variable);
    return QStringLiteral("IFS= read -r ") + name + QStringLiteral("; export ") + name + QStringLiteral("; ");
}

QByteArray passwordInput(const std::optional<DbCredentials> &credentials) {
    if (!credentials) return {};
    return credentials->password.toUtf8() + '\n';
}

QString quoteDoubled(const QString &name, QChar quote) {
    QString doubled = name;
    doubled.replace(quote, QString(2, quote));
    return quote + doubled + quote;
}

// The trimmed non-empty lines of standard error that `keep` accepts, joined with LF.
template <typename Keep>
std::optional<QString> keptLines(const QString &err, Keep keep) {
    QStringList kept;
    for (const QString &raw : err.split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        if (!line.isEmpty() && keep(line)) kept << line;
    }
    if (kept.isEmpty()) return std::nullopt;
    return kept.join(QLatin1Char('\n'));
}

DbValue jsonValue(const nlohmann::ordered_json &v) {
    switch (v.type()) {
        case nlohmann::ordered_json::value_t::string:
            return QString::fromStdString(v.get_ref<const std::string &>());
        case nlohmann::ordered_json::value_t::number_integer:
            return QVariant::fromValue<qint64>(v.get<qint64>());
        case nlohmann::ordered_json::value_t::number_unsigned: {
            const auto u = v.get<quint64>();
            if (u <= quint64(std::numeric_limits<qint64>::max())) return QVariant::fromValue<qint64>(qint64(u));
            return QVariant::fromValue<double>(double(u));
        }
        case nlohmann::ordered_json::value_t::number_float:
            return QVariant::fromValue<double>(v.get<double>());
        case nlohmann::ordered_json::value_t::boolean:
            return v.get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
        case nlohmann::ordered_json::value_t::null:
            return {};
        default:
            return QString::fromStdString(v.dump());
    }
}

// A result row from a header and the cells of one line; an equal name later in the header wins.
DbRow rowFrom(const QStringList &header, bool uniqueHeader, QList<DbValue> values) {
    DbRow row;
    if (uniqueHeader) {
        row.keys = header;
        row.values = std::move(values);
        return row;
    }
    for (qsizetype i = 0; i < header.size(); ++i) row.set(header.at(i), values.at(i));
    return row;
}

bool hasDuplicates(QStringList names) { return names.removeDuplicates() > 0; }

}  // namespace

QString dbEngineKindName(DbEngineKind kind) {
    switch (kind) {
        case DbEngineKind::sqlite:
            return QStringLiteral("sqlite");
        case DbEngineKind::mysql:
            return QStringLiteral("mysql");
        case DbEngineKind::postgres:
            return QStringLiteral("postgres");
    }
    return {};
}

std::optional<DbEngineKind> dbEngineKindFromName(const QString &name) {
    for (DbEngineKind kind : {DbEngineKind::sqlite, DbEngineKind::mysql, DbEngineKind::postgres}) {
        if (dbEngineKindName(kind) == name) return kind;
    }
    return std::nullopt;
}

QString dbEngineLabel(DbEngineKind kind) {
    switch (kind) {
        case DbEngineKind::sqlite:
            return QStringLiteral("SQLite");
        case DbEngineKind::mysql:
            return QStringLiteral("MySQL/MariaDB");
        case DbEngineKind::postgres:
            return QStringLiteral("PostgreSQL");
    }
    return {};
}

void DbRow::set(const QString &key, DbValue value) {
    const qsizetype at = keys.indexOf(key);
    if (at >= 0) {
        values[at] = std::move(value);
        return;
    }
    keys << key;
    values << std::move(value);
}

DbValue DbRow::value(const QString &key) const {
    const qsizetype at = keys.indexOf(key);
    return at >= 0 && at < values.size() ? values.at(at) : DbValue();
}

QString dbValueText(const DbValue &value) {
    if (value.isNull() || !value.isValid()) return {};
    if (value.typeId() == QMetaType::Double)
        return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
    return value.toString();
}

QString dbFailureText(const std::exception_ptr &error) {
    if (!error) return {};
    try {
        std::rethrow_exception(error);
    } catch (const DbAuthRequired &e) {
        return e.message();
    } catch (const DbError &e) {
        return e.message();
    } catch (const SshError &e) {
        return e.message();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
    }
    return QStringLiteral("Unknown error");
}

QString sqliteCommand(const QString &path, const QString &sql) {
    return QStringLiteral("sqlite3 -json ") + singleQuote(path) + QLatin1Char(' ') + singleQuote(sql);
}

// SQLite ------------------------------------------------------------------------------------------

DbCommand SqliteEngine::queryCommand(const QString &database, const QString &sql,
                                     const std::optional<DbCredentials> &) const {
    return {sqliteCommand(database, sql), {}};
}

DbCommand SqliteEngine::listTablesCommand(const QString &database, const std::optional<DbCredentials> &) const {
    return {
        sqliteCommand(database, QStringLiteral("SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE "
                                               "'sqlite_%' ORDER BY name;")),
        {}};
}

DbCommand SqliteEngine::tableSchemaCommand(const QString &database, const QString &table,
                                           const std::optional<DbCredentials> &) const {
    return {sqliteCommand(database, QStringLiteral("PRAGMA table_info(") + quoteIdent(table) + QStringLiteral(");")),
            {}};
}

QString SqliteEngine::quoteIdent(const QString &name) const { return quoteDoubled(name, QLatin1Char('"')); }

DbRows SqliteEngine::parseRows(const QString &out) const { return parseSqliteJson(out); }

std::optional<QString> SqliteEngine::meaningfulError(const QString &err) const {
    const QString trimmed = err.trimmed();
    if (trimmed.isEmpty()) return std::nullopt;
    return trimmed;
}

// MySQL / MariaDB ---------------------------------------------------------------------------------

DbCommand MysqlEngine::base(const std::optional<DbCredentials> &credentials, const QString &rest) const {
    QString line;
    if (credentials) line += passwordPrelude("MYSQL_PWD");
    line += m_clientName + QStringLiteral(" -B");
    if (credentials) line += QStringLiteral(" -u ") + singleQuote(credentials->user);
    return {line + rest, passwordInput(credentials)};
}

DbCommand MysqlEngine::queryCommand(const QString &database, const QString &sql,
                                    const std::optional<DbCredentials> &credentials) const {
    return base(credentials, QLatin1Char(' ') + singleQuote(database) + QStringLiteral(" -e ") + singleQuote(sql));
}

DbCommand MysqlEngine::listTablesCommand(const QString &database,
                                         const std::optional<DbCredentials> &credentials) const {
    return base(credentials, QLatin1Char(' ') + singleQuote(database) + QStringLiteral(" -e 'SHOW TABLES'"));
}

std::optional<DbCommand> MysqlEngine::listDatabasesCommand(const std::optional<DbCredentials> &credentials) const {
    return base(credentials, QStringLiteral(" -e 'SHOW DATABASES'"));
}

DbCommand MysqlEngine::tableSchemaCommand(const QString &database, const QString &table,
                                          const std::optional<DbCredentials> &credentials) const {
    return base(credentials, QLatin1Char(' ') + singleQuote(database) + QStringLiteral(" -e ") +
                                 singleQuote(QStringLiteral("SHOW COLUMNS FROM ") + quoteIdent(table)));
}

QString MysqlEngine::quoteIdent(const QString &name) const { return quoteDoubled(name, QLatin1Char('`')); }

DbRows MysqlEngine::parseRows(const QString &out) const { return parseMysqlBatch(out); }

std::optional<QString> MysqlEngine::meaningfulError(const QString &err) const {
    return keptLines(err, [](const QString &line) { return !line.contains(QLatin1String("[Warning]")); });
}

bool MysqlEngine::isAuthError(const QString &err, bool) const {
    // Only a refused login: "Access denied for user 'u'@'h' (using password: YES|NO)" (1045), or a
    // socket login refused for the system user (1698). A missing right on a database (1044) or a
    // table (1142) says "Access denied" too, but asking for another password cannot help there.
    static const QRegularExpression refused(
        QStringLiteral(R"(Access denied for user .*\(using password:|ERROR 1698 \(28000\))"));
    return refused.match(err).hasMatch();
}

// PostgreSQL --------------------------------------------------------------------------------------

namespace {

DbCommand postgresBase(const std::optional<DbCredentials> &credentials, const QString &rest) {
    QString line;
    if (credentials) line += passwordPrelude("PGPASSWORD");
    line += QStringLiteral("psql --csv -P null='\\N'");
    if (credentials) line += QStringLiteral(" -U ") + singleQuote(credentials->user) + QStringLiteral(" -h 127.0.0.1");
    return {line + rest, passwordInput(credentials)};
}

}  // namespace

DbCommand PostgresEngine::queryCommand(const QString &database, const QString &sql,
                                       const std::optional<DbCredentials> &credentials) const {
    return postgresBase(credentials,
                        QStringLiteral(" -d ") + singleQuote(database) + QStringLiteral(" -c ") + singleQuote(sql));
}

DbCommand PostgresEngine::listTablesCommand(const QString &database,
                                            const std::optional<DbCredentials> &credentials) const {
    return queryCommand(database,
                        QStringLiteral("SELECT table_name FROM information_schema.tables WHERE table_schema NOT IN "
                                       "('pg_catalog','information_schema') ORDER BY table_name"),
                        credentials);
}

std::optional<DbCommand> PostgresEngine::listDatabasesCommand(const std::optional<DbCredentials> &credentials) const {
    return queryCommand(QStringLiteral("postgres"),
                        QStringLiteral("SELECT datname FROM pg_database WHERE NOT datistemplate ORDER BY datname"),
                        credentials);
}

DbCommand PostgresEngine::tableSchemaCommand(const QString &database, const QString &table,
                                             const std::optional<DbCredentials> &credentials) const {
    QString literal = table;
    literal.replace(QLatin1Char('\''), QStringLiteral("''"));
    return queryCommand(database,
                        QStringLiteral("SELECT column_name, data_type, is_nullable, column_default FROM "
                                       "information_schema.columns WHERE table_name = '") +
                            literal + QStringLiteral("' ORDER BY ordinal_position"),
                        credentials);
}

QString PostgresEngine::quoteIdent(const QString &name) const { return quoteDoubled(name, QLatin1Char('"')); }

DbRows PostgresEngine::parseRows(const QString &out) const { return parsePostgresCsv(out); }

std::optional<QString> PostgresEngine::meaningfulError(const QString &err) const {
    return keptLines(err, [](const QString &line) {
        return !line.startsWith(QLatin1String("NOTICE:")) && !line.startsWith(QLatin1String("WARNING:")) &&
               !line.startsWith(QLatin1String("HINT:")) && !line.startsWith(QLatin1String("DETAIL:"));
    });
}

bool PostgresEngine::isAuthError(const QString &err, bool withCredentials) const {
    if (err.contains(QLatin1String("password authentication failed")) ||
        err.contains(QLatin1String("no password supplied")) || err.contains(QLatin1String("fe_sendauth")) ||
        err.contains(QLatin1String("Peer authentication failed"))) {
        return true;
    }
    // A peer login whose system user has no role of its own: a user name is what it lacks.
    static const QRegularExpression noRole(QStringLiteral(R"(role ".*" does not exist)"));
    return !withCredentials && noRole.match(err).hasMatch();
}

// Parsers -----------------------------------------------------------------------------------------

DbRows parseSqliteJson(const QString &out) {
    const QString trimmed = out.trimmed();
    if (trimmed.isEmpty()) return {};
    nlohmann::ordered_json doc = nlohmann::ordered_json::parse(trimmed.toStdString(), nullptr, false);
    if (doc.is_discarded() || !doc.is_array()) return {};
    DbRows rows;
    rows.reserve(qsizetype(doc.size()));
    QStringList lastKeys;
    for (const auto &element : doc) {
        if (!element.is_object()) continue;
        DbRow row;
        QStringList keys;
        keys.reserve(qsizetype(element.size()));
        row.values.reserve(qsizetype(element.size()));
        bool unique = true;
        for (auto it = element.begin(); it != element.end(); ++it) {
            const QString key = QString::fromStdString(it.key());
            // JSON objects may repeat a name; the later value wins, as in any map.
            if (keys.contains(key)) unique = false;
            keys << key;
            row.values << jsonValue(it.value());
        }
        if (!unique) {
            row = rowFrom(keys, false, row.values);
        } else {
            // Consecutive rows of one result share their name list.
            row.keys = keys == lastKeys ? lastKeys : keys;
            lastKeys = row.keys;
        }
        rows << std::move(row);
    }
    return rows;
}

QString unescapeMysqlCell(const QString &cell) {
    if (!cell.contains(QLatin1Char('\\'))) return cell;
    QString out;
    out.reserve(cell.size());
    for (qsizetype i = 0; i < cell.size(); ++i) {
        const QChar c = cell.at(i);
        if (c != QLatin1Char('\\') || i + 1 >= cell.size()) {
            out += c;
            continue;
        }
        const QChar next = cell.at(++i);
        if (next == QLatin1Char('t')) {
            out += QLatin1Char('\t');
        } else if (next == QLatin1Char('n')) {
            out += QLatin1Char('\n');
        } else if (next == QLatin1Char('0')) {
            out += QChar(u'\0');
        } else if (next == QLatin1Char('\\')) {
            out += QLatin1Char('\\');
        } else {
            out += QLatin1Char('\\');
            out += next;
        }
    }
    return out;
}

DbRows parseMysqlBatch(const QString &out) {
    QList<QStringView> lines;
    for (QStringView line : QStringView(out).split(QLatin1Char('\n'))) {
        if (!line.isEmpty()) lines << line;
    }
    if (lines.size() < 2) return {};
    QStringList header;
    for (QStringView name : lines.first().split(QLatin1Char('\t'))) header << unescapeMysqlCell(name.toString());
    const bool unique = !hasDuplicates(header);
    DbRows rows;
    rows.reserve(lines.size() - 1);
    for (qsizetype l = 1; l < lines.size(); ++l) {
        const QList<QStringView> cells = lines.at(l).split(QLatin1Char('\t'));
        QList<DbValue> values;
        values.reserve(header.size());
        for (qsizetype i = 0; i < header.size(); ++i) {
            if (i >= cells.size() || cells.at(i) == QLatin1String("NULL")) {
                values << DbValue();
            } else {
                values << DbValue(unescapeMysqlCell(cells.at(i).toString()));
            }
        }
        rows << rowFrom(header, unique, std::move(values));
    }
    return rows;
}

namespace {

// psql's CSV output as records of fields; an unquoted \N is none.
QList<QList<DbValue>> parseCsv(const QString &text) {
    QList<QList<DbValue>> records;
    QList<DbValue> record;
    QString field;
    bool quotedField = false;
    bool inQuotes = false;
    bool pending = false;  // something of a record was read since the last record ended

    const auto endField = [&] {
        if (!quotedField && field == QLatin1String("\\N")) {
            record << DbValue();
        } else {
            record << DbValue(field);
        }
        field.clear();
        quotedField = false;
    };
    const auto endRecord = [&] {
        const bool blank = record.size() == 1 && (record.first().isNull() || record.first().toString().isEmpty());
        if (!blank) records << record;
        record.clear();
        pending = false;
    };

    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (inQuotes) {
            if (c == QLatin1Char('"')) {
                if (i + 1 < n && text.at(i + 1) == QLatin1Char('"')) {
                    field += QLatin1Char('"');
                    ++i;
                } else {
                    inQuotes = false;
                }
            } else {
                field += c;
            }
            continue;
        }
        pending = true;
        if (c == QLatin1Char('"') && field.isEmpty()) {
            quotedField = true;
            inQuotes = true;
        } else if (c == QLatin1Char(',')) {
            endField();
        } else if (c == QLatin1Char('\n')) {
            endField();
            endRecord();
        } else if (c == QLatin1Char('\r')) {
            // CR LF line ends read like LF.
        } else {
            field += c;
        }
    }
    if (pending || !field.isEmpty() || !record.isEmpty() || quotedField) {
        endField();
        endRecord();
    }
    return records;
}

}  // namespace

DbRows parsePostgresCsv(const QString &out) {
    const QList<QList<DbValue>> records = parseCsv(out);
    if (records.size() < 2) return {};
    QStringList header;
    for (qsizetype i = 0; i < records.first().size(); ++i) {
        const DbValue &cell = records.first().at(i);
        header << (cell.isNull() ? QStringLiteral("col") + QString::number(i) : cell.toString());
    }
    const bool unique = !hasDuplicates(header);
    DbRows rows;
    rows.reserve(records.size() - 1);
    for (qsizetype r = 1; r < records.size(); ++r) {
        const QList<DbValue> &record = records.at(r);
        QList<DbValue> values;
        values.reserve(header.size());
        for (qsizetype i = 0; i < header.size(); ++i) values << (i < record.size() ? record.at(i) : DbValue());
        rows << rowFrom(header, unique, std::move(values));
    }
    return rows;
}

QStringList firstColumn(const DbRows &rows) {
    QStringList names;
    for (const DbRow &row : rows) {
        const QString text = row.values.isEmpty() ? QString() : dbValueText(row.values.first());
        if (!text.isEmpty()) names << text;
    }
    return names;
}

DbRows classifyDbOutput(const DbEngine &engine, const ExecOutput &output, bool withCredentials) {
    if (engine.kind() != DbEngineKind::sqlite && engine.isAuthError(output.err, withCredentials)) {
        throw DbAuthRequired(output.err.trimmed());
    }
    if (const std::optional<QString> error = engine.meaningfulError(output.err)) throw DbError(*error);
    return engine.parseRows(output.out);
}

}  // namespace qo
