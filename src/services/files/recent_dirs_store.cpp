#include "services/files/recent_dirs_store.h"

#include "core/log.h"
#include "services/storage/store_box.h"

#include <QCoroTask>

namespace qo {

namespace {
const QString kComponent = QStringLiteral("recent-dirs");
}

const QString RecentDirsStore::kBoxName = QStringLiteral("recent_dirs");

// Writes run one after another in the order of the record() calls; each stores the key's list as it
// is when its turn comes, so quick records end with the latest state on disk.
RecentDirsStore::RecentDirsStore()
    : m_writes(std::make_unique<WriteChain>(kComponent, QStringLiteral("carpetas recientes: fallo escribiendo: "))) {}

RecentDirsStore::~RecentDirsStore() { *m_alive = false; }

std::optional<QString> RecentDirsStore::normalizePath(const QString &path) {
    QString p = path.trimmed();
    if (p.isEmpty() || !p.startsWith(QLatin1Char('/'))) return std::nullopt;
    while (p.size() >= 2 && p.endsWith(QLatin1Char('/'))) p.chop(1);
    if (p == QLatin1String("/")) return std::nullopt;
    return p;
}

QCoro::Task<void> RecentDirsStore::init() {
    const auto alive = m_alive;
    auto opening = openStoreBox(kBoxName, kComponent, QStringLiteral("carpetas recientes: no se pudo abrir la caja: "));
    BoxPtr box = co_await std::move(opening);
    if (!box || !*alive) co_return;
    m_box = box;
    m_cache.clear();
    for (const BoxKey &rawKey : m_box->keys()) {
        if (!rawKey.isString()) continue;
        const QString key = rawKey.toString().trimmed();
        if (key.isEmpty()) continue;
        const BoxValue value = m_box->get(rawKey);
        if (!value.isAnyList()) continue;
        QStringList paths;
        for (const BoxValue &element : value.toList()) {
            if (paths.size() >= kMaxPerKey) break;
            if (!element.isString()) continue;
            const std::optional<QString> path = normalizePath(element.toString());
            if (!path || paths.contains(*path)) continue;
            paths.append(*path);
        }
        if (!paths.isEmpty()) m_cache.insert(key, paths);
    }
}

QCoro::Task<void> RecentDirsStore::record(QString key, QString path) {
    key = key.trimmed();
    const std::optional<QString> normalized = normalizePath(path);
    if (key.isEmpty() || !normalized) co_return;
    QStringList &list = m_cache[key];
    list.removeAll(*normalized);
    list.prepend(*normalized);
    while (list.size() > kMaxPerKey) list.removeLast();

    auto writing = m_writes->enqueue([this, key]() -> QCoro::Task<void> {
        if (!m_box) co_return;
        auto putting = m_box->put(key, BoxValue(m_cache.value(key)));
        co_await std::move(putting);
    });
    co_await std::move(writing);
}

QStringList RecentDirsStore::dirsFor(const QString &key) const { return m_cache.value(key); }

}  // namespace qo
