#include "models/records/tool_id.h"

namespace qo {

QList<ToolId> toolIdsFromNames(const QStringList &names) {
    QList<ToolId> out;
    for (const QString &name : names) {
        if (const auto id = enumFromName<ToolId>(name)) out.append(*id);
    }
    return out;
}

}  // namespace qo
