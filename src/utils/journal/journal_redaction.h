#pragma once

#include <QString>

namespace qo {

// Hides passwords in command-like texts (SQL user statements, password options and variables,
// sshpass, attached -p values of the MySQL and MariaDB clients) behind three bullets. The journal
// applies it to the entry kinds that carry commands (redactJournalSecrets).
QString redactCommandSecrets(const QString &text);

}  // namespace qo
