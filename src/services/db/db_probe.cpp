#include "services/db/db_probe.h"

#include "utils/shell/shell_quote.h"

namespace qo {

QString dbProbeCommand() {
    return QStringLiteral(
        "command -v mysql >/dev/null 2>&1 && echo mysql=yes || echo mysql=no; command -v mariadb >/dev/null 2>&1 && "
        "echo mariadb=yes || echo mariadb=no; command -v psql >/dev/null 2>&1 && echo psql=yes || echo psql=no");
}

std::optional<DbProbeResult> parseDbProbe(const QString &out) {
    std::optional<bool> mysql;
    std::optional<bool> mariadb;
    std::optional<bool> psql;
    for (const QString &raw : out.split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        const auto take = [&line](const char *name, std::optional<bool> &flag) {
            const QString prefix = QLatin1String(name) + QLatin1Char('=');
            if (line == prefix + QLatin1String("yes")) flag = true;
            if (line == prefix + QLatin1String("no")) flag = false;
        };
        take("mysql", mysql);
        take("mariadb", mariadb);
        take("psql", psql);
    }
    if (!mysql && !mariadb && !psql) return std::nullopt;
    DbProbeResult result;
    if (mysql.value_or(false) || mariadb.value_or(false)) result.engines << DbEngineKind::mysql;
    if (psql.value_or(false)) result.engines << DbEngineKind::postgres;
    result.mysqlClient = mysql.value_or(false) ? QStringLiteral("mysql") : QStringLiteral("mariadb");
    return result;
}

std::optional<QString> siblingScanDir(const std::optional<QString> &path, const std::optional<QString> &cwd,
                                      const QStringList &remembered) {
    std::optional<QString> file = path;
    if (!file) {
        if (cwd && !cwd->trimmed().isEmpty()) return cwd->trimmed();
        if (!remembered.isEmpty()) file = remembered.first();
    }
    if (!file) return std::nullopt;
    const qsizetype slash = file->lastIndexOf(QLatin1Char('/'));
    if (slash > 0) return file->left(slash);
    return QStringLiteral("/");
}

QString siblingDbsCommand(const QString &folder) {
    return QStringLiteral("for f in ") + singleQuote(folder) +
           QStringLiteral(
               "/*; do [ -f \"$f\" ] && head -c 16 \"$f\" 2>/dev/null | grep -q \"SQLite format 3\" && printf '%s\\n' "
               "\"$f\"; done");
}

}  // namespace qo
