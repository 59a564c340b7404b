#include "services/db/sql_guard.h"

#include <QRegularExpression>

#include <QSet>
#include <algorithm>

namespace qo {

namespace {

const QRegularExpression &writeKeywords() {
    // Applied to lower-cased text. "into" catches SELECT … INTO a new table or an OUTFILE.
    static const QRegularExpression pattern(QStringLiteral(
        R"(\b(insert|update|delete|drop|alter|create|replace|truncate|reindex|vacuum|attach|detach|into)\b)"));
    return pattern;
}

const QRegularExpression &sideEffectCalls() {
    // Functions a SELECT may call that change the server: sequences, other sessions, large objects,
    // files and loaded code.
    static const QRegularExpression pattern(QStringLiteral(
        R"(\b(nextval|setval|pg_terminate_backend|pg_cancel_backend|lo_unlink|lo_import|lo_export|load_extension)\s*\()"));
    return pattern;
}

// Pragmas that only report; these take a table or index name as their argument.
const QSet<QString> &namedInfoPragmas() {
    static const QSet<QString> names{
        QStringLiteral("table_info"),        QStringLiteral("table_xinfo"),     QStringLiteral("index_list"),
        QStringLiteral("index_info"),        QStringLiteral("index_xinfo"),     QStringLiteral("foreign_key_list"),
        QStringLiteral("foreign_key_check"), QStringLiteral("integrity_check"), QStringLiteral("quick_check"),
        QStringLiteral("table_list"),
    };
    return names;
}

// Pragmas that only report when given no value (with one in parentheses several of them set it).
const QSet<QString> &plainInfoPragmas() {
    static const QSet<QString> names{
        QStringLiteral("database_list"),  QStringLiteral("collation_list"), QStringLiteral("compile_options"),
        QStringLiteral("function_list"),  QStringLiteral("module_list"),    QStringLiteral("pragma_list"),
        QStringLiteral("user_version"),   QStringLiteral("schema_version"), QStringLiteral("application_id"),
        QStringLiteral("journal_mode"),   QStringLiteral("page_count"),     QStringLiteral("page_size"),
        QStringLiteral("freelist_count"), QStringLiteral("encoding"),       QStringLiteral("foreign_keys"),
        QStringLiteral("auto_vacuum"),    QStringLiteral("cache_size"),     QStringLiteral("synchronous"),
        QStringLiteral("data_version"),   QStringLiteral("busy_timeout"),   QStringLiteral("max_page_count"),
    };
    return names;
}

bool isReadingPragma(const QString &statement) {
    static const QRegularExpression form(QStringLiteral(R"(^pragma\s+(?:\w+\s*\.\s*)?(\w+)\s*(\(\s*[^()]*\))?\s*$)"));
    const QRegularExpressionMatch m = form.match(statement);
    if (!m.hasMatch()) return false;
    const QString name = m.captured(1);
    if (namedInfoPragmas().contains(name)) return true;
    return m.captured(2).isEmpty() && plainInfoPragmas().contains(name);
}

}  // namespace

bool isReadOnlySql(const QString &sql) {
    qsizetype start = 0;
    while (start < sql.size() && sql.at(start).isSpace()) ++start;
    QString s = sql.mid(start).toLower();
    static const QStringList readers{QStringLiteral("select"), QStringLiteral("with"), QStringLiteral("explain"),
                                     QStringLiteral("pragma")};
    if (!std::any_of(readers.begin(), readers.end(), [&s](const QString &word) { return s.startsWith(word); })) {
        return false;
    }
    static const QRegularExpression finalSemicolon(QStringLiteral(R"(;\s*$)"));
    s.remove(finalSemicolon);
    if (s.contains(QLatin1Char(';'))) return false;
    if (writeKeywords().match(s).hasMatch()) return false;
    if (sideEffectCalls().match(s).hasMatch()) return false;
    if (s.startsWith(QLatin1String("pragma"))) {
        if (s.contains(QLatin1Char('='))) return false;
        return isReadingPragma(s.trimmed());
    }
    return true;
}

}  // namespace qo
