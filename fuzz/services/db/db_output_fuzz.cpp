// The SQL browser reads whatever the database clients print on the server: any text must parse in
// each engine's reader, classify and pass the write guard without failing, and every row a reader
// gives must hold one value per column.
#include "services/db/db_engine.h"
#include "services/db/db_probe.h"
#include "services/db/sql_guard.h"

#include <cstdint>
#include <cstdlib>

namespace {

void checkRows(const qo::DbRows &rows) {
    for (const qo::DbRow &row : rows) {
        if (row.keys.size() != row.size()) std::abort();
        for (qsizetype i = 0; i < row.size(); ++i) (void)row.text(i);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    checkRows(qo::parseSqliteJson(text));
    checkRows(qo::parseMysqlBatch(text));
    checkRows(qo::parsePostgresCsv(text));
    (void)qo::firstColumn(qo::parsePostgresCsv(text));
    const auto probe = qo::parseDbProbe(text);
    if (probe && probe->engines.size() > 2) std::abort();
    (void)qo::isReadOnlySql(text);
    const qo::MysqlEngine mysql;
    const qo::PostgresEngine pg;
    for (const qo::DbEngine *engine :
         {static_cast<const qo::DbEngine *>(&mysql), static_cast<const qo::DbEngine *>(&pg)}) {
        try {
            (void)qo::classifyDbOutput(*engine, qo::ExecOutput{text, text}, false);
        } catch (const qo::DbAuthRequired &) {
        } catch (const qo::DbError &) {
        }
    }
    return 0;
}
