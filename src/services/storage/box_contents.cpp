#include "services/storage/box_contents.h"

#include "core/log.h"

#include <QCoroTask>

namespace qo {

BoxContents BoxContents::of(const BoxPtr &box) {
    BoxContents c{box, {}};
    const QList<BoxKey> keys = box->keys();
    const QList<BoxValue> values = box->values();
    c.entries.reserve(keys.size());
    for (qsizetype i = 0; i < keys.size() && i < values.size(); ++i) c.entries.append({keys[i], values[i]});
    return c;
}

QCoro::Task<void> replaceBox(BoxImpl &box, BoxEntries entries) {
    co_await box.clear();
    if (!entries.isEmpty()) co_await box.putAll(entries);
}

QCoro::Task<void> restoreAll(QList<BoxContents> contents) {
    for (const BoxContents &c : contents) {
        try {
            co_await replaceBox(*c.box, c.entries);
        } catch (const std::exception &e) {
            debugLog(QStringLiteral("StorageService"),
                     QStringLiteral("no se pudo restaurar la caja %1: %2").arg(c.box->name(), QString::fromUtf8(e.what())));
        }
    }
}

}  // namespace qo
