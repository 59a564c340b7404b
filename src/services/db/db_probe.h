#pragma once

// The two small inspections of the SQL browser: which database clients the server has (so the source
// selector offers only engines that can run), and which SQLite files lie in one folder.

#include "services/db/db_engine.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace qo {

struct DbProbeResult {
    // mysql and/or postgres, mysql first.
    QList<DbEngineKind> engines;
    // "mysql" or "mariadb": the MySQL client to start.
    QString mysqlClient = QStringLiteral("mysql");
    friend bool operator==(const DbProbeResult &, const DbProbeResult &) = default;
};

// The probe's fixed command: one "<client>=yes|no" line per client.
QString dbProbeCommand();
// None when the output names none of the three clients.
std::optional<DbProbeResult> parseDbProbe(const QString &out);

// The folder to scan for SQLite files: the open file's folder, else the shell's directory, else the
// folder of the newest remembered path; none when there is nothing to go by.
std::optional<QString> siblingScanDir(const std::optional<QString> &path, const std::optional<QString> &cwd,
                                      const QStringList &remembered);
// Prints the path of each regular file directly in the folder that starts with the SQLite header.
QString siblingDbsCommand(const QString &folder);

}  // namespace qo
