#pragma once

#include <QString>

namespace qo {

// Whether a statement typed into the SQL browser only reads, judged from its text alone without an
// SQL parser. Anything not clearly read-only counts as a write, which the browser confirms first and
// journals after it ran: a doubtful statement costs one confirmation, never an unrecorded change.
//
// Read-only: one statement starting with select, with, explain or pragma (one trailing semicolon
// allowed) holding none of the writing keywords (insert, update, delete, drop, alter, create,
// replace, truncate, reindex, vacuum, attach, detach, into) as a word, calling none of the functions
// with side effects (nextval, setval, pg_terminate_backend, ...), and, for a pragma, one of the
// pragmas that only report (with no value set).
bool isReadOnlySql(const QString &sql);

}  // namespace qo
