#include "services/db/db_engine.h"

#include "platform/ssh/ssh_types.h"
#include "utils/shell/shell_quote.h"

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

void appendUtf8(QByteArray &out, QStringView text) {
    const qsizetype n = text.size();
    const QChar *in = text.data();
    qsizetype at = out.size();
    out.resize(at + n * 3);
    char *o = out.data();
    for (qsizetype i = 0; i < n; ++i) {
        char32_t c = in[i].unicode();
        if (c < 0x80) {
            o[at++] = char(c);
            continue;
        }
        if (QChar::isHighSurrogate(c) && i + 1 < n && in[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(char16_t(c), in[i + 1].unicode());
            ++i;
        } else if (QChar::isSurrogate(c)) {
            c = 0xFFFD;
        }
        if (c < 0x800) {
            o[at++] = char(0xC0 | (c >> 6));
            o[at++] = char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            o[at++] = char(0xE0 | (c >> 12));
            o[at++] = char(0x80 | ((c >> 6) & 0x3F));
            o[at++] = char(0x80 | (c & 0x3F));
        } else {
            o[at++] = char(0xF0 | (c >> 18));
            o[at++] = char(0x80 | ((c >> 12) & 0x3F));
            o[at++] = char(0x80 | ((c >> 6) & 0x3F));
            o[at++] = char(0x80 | (c & 0x3F));
        }
    }
    out.resize(at);
}

DbRow::DbRow(QStringList names, const QList<DbValue> &values) : keys(std::move(names)) {
    for (const DbValue &v : values) {
        if (v.isNull() || !v.isValid()) {
            appendNull();
        } else if (v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Int) {
            appendNumber(QString::number(v.toLongLong()), true);
        } else if (v.typeId() == QMetaType::Double) {
            appendNumber(QString::number(v.toDouble(), 'g', 17), false);
        } else {
            appendText(v.toString());
        }
    }
}

void DbRow::reserve(qsizetype bytes, qsizetype cells) {
    m_data.reserve(bytes);
    m_cells.reserve(cells);
}

void DbRow::appendText(QStringView text) {
    appendUtf8(m_data, text);
    appendCell(textKind);
}

void DbRow::appendNull() { appendCell(nullKind); }

void DbRow::appendNumber(QStringView source, bool integer) {
    appendUtf8(m_data, source);
    appendCell(integer ? integerKind : realKind);
}

void DbRow::finishTextCell() { appendCell(textKind); }

bool DbRow::isNull(qsizetype i) const { return i < 0 || i >= m_cells.size() || kind(i) == nullKind; }

DbValue DbRow::at(qsizetype i) const {
    if (isNull(i)) return {};
    const QByteArrayView bytes(m_data.constData() + begin(i), end(i) - begin(i));
    switch (kind(i)) {
        case integerKind: {
            bool ok = false;
            const qint64 n = bytes.toLongLong(&ok);
            if (ok) return QVariant::fromValue<qint64>(n);
            return QVariant::fromValue<double>(bytes.toDouble());
        }
        case realKind:
            return QVariant::fromValue<double>(bytes.toDouble());
        default:
            return QString::fromUtf8(bytes);
    }
}

QString DbRow::text(qsizetype i) const {
    if (isNull(i)) return {};
    if (kind(i) == textKind) return QString::fromUtf8(m_data.constData() + begin(i), end(i) - begin(i));
    return dbValueText(at(i));
}

QList<DbValue> DbRow::values() const {
    QList<DbValue> out;
    out.reserve(size());
    for (qsizetype i = 0; i < size(); ++i) out << at(i);
    return out;
}

DbValue DbRow::value(const QString &key) const {
    const qsizetype i = keys.indexOf(key);
    return i >= 0 ? at(i) : DbValue();
}

void DbRow::set(const QString &key, const DbValue &value) {
    QStringList names = keys;
    QList<DbValue> vals = values();
    const qsizetype i = names.indexOf(key);
    if (i >= 0) {
        vals[i] = value;
    } else {
        names << key;
        vals << value;
    }
    *this = DbRow(names, vals);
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

namespace {

// A strict reader of JSON text shaped as sqlite3 -json prints it: a list of flat objects. Anything
// that is not valid JSON fails the whole document (no rows); valid values of other shapes are
// skipped (list elements) or kept as their JSON text (values inside a row).
class JsonRows {
public:
    explicit JsonRows(QStringView text) : m_p(text.data()), m_end(text.data() + text.size()) {}

    DbRows read() {
        skipSpace();
        if (m_p == m_end || *m_p != u'[') {
            // Not a list: valid or not, no rows.
            return {};
        }
        ++m_p;
        DbRows rows;
        skipSpace();
        if (m_p != m_end && *m_p == u']') {
            ++m_p;
        } else {
            while (true) {
                skipSpace();
                if (m_p == m_end) return {};
                if (*m_p == u'{') {
                    DbRow row;
                    if (!readObject(row)) return {};
                    rows << std::move(row);
                } else if (!skipValue()) {
                    return {};
                }
                skipSpace();
                if (m_p == m_end) return {};
                if (*m_p == u',') {
                    ++m_p;
                    continue;
                }
                if (*m_p != u']') return {};
                ++m_p;
                break;
            }
        }
        skipSpace();
        if (m_p != m_end) return {};
        return rows;
    }

private:
    void skipSpace() {
        while (m_p != m_end && (*m_p == u' ' || *m_p == u'\n' || *m_p == u'\r' || *m_p == u'\t')) ++m_p;
    }

    static int hexValue(QChar c) {
        const char16_t u = c.unicode();
        if (u >= u'0' && u <= u'9') return u - u'0';
        if (u >= u'a' && u <= u'f') return u - u'a' + 10;
        if (u >= u'A' && u <= u'F') return u - u'A' + 10;
        return -1;
    }

    // A string at m_p (the opening quote): its text appended to `out` as UTF-16 when given.
    bool readString(QString *out, QByteArray *utf8) {
        ++m_p;
        const QChar *run = m_p;
        const auto flush = [&](const QChar *until) {
            if (until == run) return;
            if (out) out->append(QStringView(run, until - run));
            if (utf8) appendUtf8(*utf8, QStringView(run, until - run));
        };
        while (true) {
            if (m_p == m_end) return false;
            const char16_t c = m_p->unicode();
            if (c == u'"') {
                flush(m_p);
                ++m_p;
                return true;
            }
            if (c < 0x20) return false;
            if (c != u'\\') {
                ++m_p;
                continue;
            }
            flush(m_p);
            ++m_p;
            if (m_p == m_end) return false;
            char16_t decoded = 0;
            switch (m_p->unicode()) {
                case u'"':
                    decoded = u'"';
                    break;
                case u'\\':
                    decoded = u'\\';
                    break;
                case u'/':
                    decoded = u'/';
                    break;
                case u'b':
                    decoded = u'\b';
                    break;
                case u'f':
                    decoded = u'\f';
                    break;
                case u'n':
                    decoded = u'\n';
                    break;
                case u'r':
                    decoded = u'\r';
                    break;
                case u't':
                    decoded = u'\t';
                    break;
                case u'u': {
                    if (m_end - m_p < 5) return false;
                    int v = 0;
                    for (int k = 1; k <= 4; ++k) {
                        const int h = hexValue(m_p[k]);
                        if (h < 0) return false;
                        v = v * 16 + h;
                    }
                    decoded = char16_t(v);
                    m_p += 4;
                    break;
                }
                default:
                    return false;
            }
            ++m_p;
            // A surrogate pair written as two escapes is joined by the UTF-8 writer below.
            m_escaped.clear();
            m_escaped.append(QChar(decoded));
            if (QChar::isHighSurrogate(decoded) && m_end - m_p >= 6 && m_p[0] == u'\\' && m_p[1] == u'u') {
                int v = 0;
                bool ok = true;
                for (int k = 2; k <= 5; ++k) {
                    const int h = hexValue(m_p[k]);
                    if (h < 0) ok = false;
                    v = v * 16 + std::max(h, 0);
                }
                if (ok && QChar::isLowSurrogate(char16_t(v))) {
                    m_escaped.append(QChar(char16_t(v)));
                    m_p += 6;
                }
            }
            if (out) out->append(m_escaped);
            if (utf8) appendUtf8(*utf8, m_escaped);
            run = m_p;
        }
    }

    // A number at m_p, checked against JSON's grammar.
    bool readNumber(QStringView *source, bool *integer) {
        const QChar *start = m_p;
        bool isInt = true;
        if (m_p != m_end && *m_p == u'-') ++m_p;
        if (m_p == m_end) return false;
        if (*m_p == u'0') {
            ++m_p;
        } else if (*m_p >= u'1' && *m_p <= u'9') {
            while (m_p != m_end && *m_p >= u'0' && *m_p <= u'9') ++m_p;
        } else {
            return false;
        }
        if (m_p != m_end && *m_p == u'.') {
            isInt = false;
            ++m_p;
            const QChar *digits = m_p;
            while (m_p != m_end && *m_p >= u'0' && *m_p <= u'9') ++m_p;
            if (m_p == digits) return false;
        }
        if (m_p != m_end && (*m_p == u'e' || *m_p == u'E')) {
            isInt = false;
            ++m_p;
            if (m_p != m_end && (*m_p == u'+' || *m_p == u'-')) ++m_p;
            const QChar *digits = m_p;
            while (m_p != m_end && *m_p >= u'0' && *m_p <= u'9') ++m_p;
            if (m_p == digits) return false;
        }
        *source = QStringView(start, m_p - start);
        *integer = isInt;
        return true;
    }

    bool readLiteral(QStringView word) {
        if (m_end - m_p < word.size() || QStringView(m_p, word.size()) != word) return false;
        m_p += word.size();
        return true;
    }

    // Any value, checked and passed over; its source text is what it spanned.
    bool skipValue(int depth = 0) {
        if (depth > 512) return false;
        skipSpace();
        if (m_p == m_end) return false;
        const char16_t c = m_p->unicode();
        if (c == u'"') return readString(nullptr, nullptr);
        if (c == u't') return readLiteral(u"true");
        if (c == u'f') return readLiteral(u"false");
        if (c == u'n') return readLiteral(u"null");
        if (c == u'[' || c == u'{') {
            const char16_t close = c == u'[' ? u']' : u'}';
            ++m_p;
            skipSpace();
            if (m_p != m_end && *m_p == close) {
                ++m_p;
                return true;
            }
            while (true) {
                skipSpace();
                if (close == u'}') {
                    if (m_p == m_end || *m_p != u'"' || !readString(nullptr, nullptr)) return false;
                    skipSpace();
                    if (m_p == m_end || *m_p != u':') return false;
                    ++m_p;
                }
                if (!skipValue(depth + 1)) return false;
                skipSpace();
                if (m_p == m_end) return false;
                if (*m_p == u',') {
                    ++m_p;
                    continue;
                }
                if (*m_p != close) return false;
                ++m_p;
                return true;
            }
        }
        QStringView number;
        bool integer = false;
        return readNumber(&number, &integer);
    }

    // A row's value at m_p, appended to the row.
    bool readCell(DbRow &row) {
        skipSpace();
        if (m_p == m_end) return false;
        const char16_t c = m_p->unicode();
        if (c == u'"') {
            if (!readString(nullptr, &row.pendingText())) return false;
            row.finishTextCell();
            return true;
        }
        if (c == u'n') {
            if (!readLiteral(u"null")) return false;
            row.appendNull();
            return true;
        }
        if (c == u't' || c == u'f') {
            const QStringView word = c == u't' ? QStringView(u"true") : QStringView(u"false");
            if (!readLiteral(word)) return false;
            row.appendText(word);
            return true;
        }
        if (c == u'[' || c == u'{') {
            // Never printed by sqlite3; kept as its JSON text.
            const QChar *start = m_p;
            if (!skipValue()) return false;
            row.appendText(QStringView(start, m_p - start));
            return true;
        }
        QStringView number;
        bool integer = false;
        if (!readNumber(&number, &integer)) return false;
        row.appendNumber(number, integer);
        return true;
    }

    bool readObject(DbRow &row) {
        const QChar *start = m_p;
        ++m_p;
        // Keys that match the previous row's, in order, share its list.
        QStringList keys;
        bool same = true;
        row.reserve(0, m_lastKeys.size());
        skipSpace();
        if (m_p != m_end && *m_p == u'}') {
            ++m_p;
        } else {
            while (true) {
                skipSpace();
                if (m_p == m_end || *m_p != u'"') return false;
                m_key.clear();
                if (!readString(&m_key, nullptr)) return false;
                skipSpace();
                if (m_p == m_end || *m_p != u':') return false;
                ++m_p;
                const qsizetype index = keys.size();
                same = same && index < m_lastKeys.size() && m_lastKeys.at(index) == m_key;
                keys << (same ? m_lastKeys.at(index) : m_key);
                if (!readCell(row)) return false;
                skipSpace();
                if (m_p == m_end) return false;
                if (*m_p == u',') {
                    ++m_p;
                    continue;
                }
                if (*m_p != u'}') return false;
                ++m_p;
                break;
            }
        }
        Q_UNUSED(start);
        if (same && keys.size() == m_lastKeys.size()) {
            row.keys = m_lastKeys;
            return true;
        }
        if (hasDuplicates(keys)) {
            // An object may repeat a name; the later value wins, as in any map.
            const QList<DbValue> vals = row.values();
            DbRow merged;
            for (qsizetype i = 0; i < keys.size(); ++i) merged.set(keys.at(i), vals.at(i));
            row = merged;
        } else {
            row.keys = keys;
        }
        m_lastKeys = row.keys;
        return true;
    }

    const QChar *m_p;
    const QChar *m_end;
    QStringList m_lastKeys;
    QString m_key;
    QString m_escaped;
};

}  // namespace

DbRows parseSqliteJson(const QString &out) { return JsonRows(QStringView(out).trimmed()).read(); }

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

namespace {

// Rows whose header repeats a name: built value by value so the later column wins.
DbRow mergedRow(const QStringList &header, const DbRow &plain) {
    DbRow row;
    const QList<DbValue> vals = plain.values();
    for (qsizetype i = 0; i < header.size(); ++i) row.set(header.at(i), vals.at(i));
    return row;
}

}  // namespace

DbRows parseMysqlBatch(const QString &out) {
    const QStringView all(out);
    // Lines that are not empty, as views.
    QList<QStringView> lines;
    qsizetype from = 0;
    while (from <= all.size()) {
        qsizetype nl = all.indexOf(u'\n', from);
        if (nl < 0) nl = all.size();
        if (nl > from) lines << all.mid(from, nl - from);
        from = nl + 1;
    }
    if (lines.size() < 2) return {};
    QStringList header;
    for (QStringView name : lines.first().split(u'\t')) header << unescapeMysqlCell(name.toString());
    const bool unique = !hasDuplicates(header);
    DbRows rows;
    rows.reserve(lines.size() - 1);
    for (qsizetype l = 1; l < lines.size(); ++l) {
        const QStringView line = lines.at(l);
        DbRow row;
        row.keys = header;
        row.reserve(line.size() + 8, header.size());
        qsizetype at = 0;
        for (qsizetype i = 0; i < header.size(); ++i) {
            if (at > line.size()) {
                row.appendNull();
                continue;
            }
            qsizetype tab = line.indexOf(u'\t', at);
            if (tab < 0) tab = line.size();
            const QStringView cell = line.mid(at, tab - at);
            at = tab + 1;
            if (cell == u"NULL") {
                row.appendNull();
            } else if (!cell.contains(u'\\')) {
                row.appendText(cell);
            } else {
                row.appendText(unescapeMysqlCell(cell.toString()));
            }
        }
        rows << (unique ? std::move(row) : mergedRow(header, row));
    }
    return rows;
}

namespace {

// psql's CSV output as records; each field is text or none (an unquoted \N).
struct CsvField {
    QStringView text;  // the field's text when it needed no unquoting
    QString unquoted;  // the text of a field with doubled quotes
    bool owned = false;
    bool none = false;
};

class CsvReader {
public:
    explicit CsvReader(QStringView text) : m_text(text) {}

    // The next record that is not blank; false at the end.
    bool next(QList<CsvField> &record) {
        while (m_pos < m_text.size()) {
            record.clear();
            const bool any = readRecord(record);
            if (!any) return false;
            const bool blank = record.size() == 1 && (record.first().none || fieldText(record.first()).isEmpty());
            if (!blank) return true;
        }
        return false;
    }

    static QStringView fieldText(const CsvField &f) { return f.owned ? QStringView(f.unquoted) : f.text; }

private:
    bool readRecord(QList<CsvField> &record) {
        if (m_pos >= m_text.size()) return false;
        const qsizetype n = m_text.size();
        while (true) {
            CsvField field;
            const qsizetype start = m_pos;
            if (m_pos < n && m_text[m_pos] == u'"') {
                // A quoted field, read as the client writes it: doubled quotes inside quotes, and
                // after the closing quote ordinary characters up to the separator (a quote there
                // opens quotes again only while the field is still empty).
                QString text;
                bool inQuotes = true;
                ++m_pos;
                while (m_pos < n) {
                    const QChar c = m_text[m_pos];
                    if (inQuotes) {
                        if (c == u'"') {
                            if (m_pos + 1 < n && m_text[m_pos + 1] == u'"') {
                                text += u'"';
                                m_pos += 2;
                                continue;
                            }
                            inQuotes = false;
                            ++m_pos;
                            continue;
                        }
                        // A run of ordinary characters at once.
                        qsizetype runEnd = m_pos;
                        while (runEnd < n && m_text[runEnd] != u'"') ++runEnd;
                        text.append(m_text.mid(m_pos, runEnd - m_pos));
                        m_pos = runEnd;
                        continue;
                    }
                    if (c == u'"' && text.isEmpty()) {
                        inQuotes = true;
                        ++m_pos;
                        continue;
                    }
                    if (c == u',' || c == u'\n') break;
                    if (c != u'\r') text += c;
                    ++m_pos;
                }
                field.unquoted = std::move(text);
                field.owned = true;
            } else {
                bool cr = false;
                while (m_pos < n && m_text[m_pos] != u',' && m_text[m_pos] != u'\n') {
                    if (m_text[m_pos] == u'\r') cr = true;
                    ++m_pos;
                }
                const QStringView raw = m_text.mid(start, m_pos - start);
                if (cr) {
                    field.unquoted = raw.toString().remove(u'\r');
                    field.owned = true;
                } else {
                    field.text = raw;
                }
                field.none = fieldText(field) == u"\\N";
            }
            record << std::move(field);
            if (m_pos >= n) return true;
            const QChar sep = m_text[m_pos++];
            if (sep == u'\n') return true;
            if (m_pos >= n) {
                // A separator at the very end leaves an empty last field.
                record << CsvField{};
                return true;
            }
        }
    }

    QStringView m_text;
    qsizetype m_pos = 0;
};

}  // namespace

DbRows parsePostgresCsv(const QString &out) {
    CsvReader reader(out);
    QList<CsvField> record;
    if (!reader.next(record)) return {};
    QStringList header;
    for (qsizetype i = 0; i < record.size(); ++i) {
        header << (record.at(i).none ? QStringLiteral("col") + QString::number(i)
                                     : CsvReader::fieldText(record.at(i)).toString());
    }
    const bool unique = !hasDuplicates(header);
    DbRows rows;
    while (reader.next(record)) {
        DbRow row;
        row.keys = header;
        row.reserve(64, header.size());
        for (qsizetype i = 0; i < header.size(); ++i) {
            if (i >= record.size() || record.at(i).none) {
                row.appendNull();
            } else {
                row.appendText(CsvReader::fieldText(record.at(i)));
            }
        }
        rows << (unique ? std::move(row) : mergedRow(header, row));
    }
    return rows;
}

QStringList firstColumn(const DbRows &rows) {
    QStringList names;
    for (const DbRow &row : rows) {
        const QString text = row.text(0);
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
