// The write guard over a table of statements: what reads passes, anything doubtful is a write.

#include "services/db/sql_guard.h"

#include <gtest/gtest.h>

namespace qo {
namespace {

struct GuardCase {
    const char *sql;
    bool readOnly;
};

TEST(SqlGuardTest, JudgesEachStatement) {
    const GuardCase cases[] = {{"  SELECT * FROM t;  ", true},
                               {"select 1; select 2", false},
                               {"select 1;;", false},
                               {"select * from t where name = 'drop'", false},
                               {"select * from updates", true},
                               {"select last_update from t", true},
                               {"with x as (delete from t returning *) select * from x", false},
                               {"pragma table_info(t)", true},
                               {"PRAGMA journal_mode = wal", false},
                               {"explain query plan select 1", true},
                               {"show tables", false},
                               {"describe t", false},
                               {"/* note */ select 1", false},
                               {"selectx", true},
                               {"", false},
                               // Writes a plain prefix test would have let through.
                               {"SELECT * INTO backup FROM t", false},
                               {"SELECT * FROM t INTO OUTFILE '/tmp/x.csv'", false},
                               {"SELECT nextval('s')", false},
                               {"select setval ('s', 1)", false},
                               {"SELECT pg_terminate_backend(42)", false},
                               {"SELECT lo_unlink(1)", false},
                               {"select load_extension('/tmp/evil.so')", false},
                               {"PRAGMA incremental_vacuum", false},
                               {"PRAGMA optimize", false},
                               {"pragma journal_mode(wal)", false},
                               {"PRAGMA user_version(7)", false},
                               // Pragmas and functions that only report stay quiet.
                               {"PRAGMA journal_mode", true},
                               {"pragma main.index_list(t);", true},
                               {"PRAGMA integrity_check", true},
                               {"select currval_of from t", true},
                               {"select next_value from t", true}};
    for (const GuardCase &c : cases) EXPECT_EQ(isReadOnlySql(QString::fromUtf8(c.sql)), c.readOnly) << c.sql;
}

}  // namespace
}  // namespace qo
