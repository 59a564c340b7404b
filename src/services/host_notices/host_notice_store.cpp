#include "services/host_notices/host_notice_store.h"

#include "core/log.h"
#include "services/storage/store_box.h"

#include <QCoroTask>

namespace qo {

namespace {
const QString kComponent = QStringLiteral("HostNoticeStore");
}

const QString HostNoticeStore::kBoxName = QStringLiteral("host_notices");
const QString HostNoticeStore::kInstallKeyOffer = QStringLiteral("install_key_offer");
const QString HostNoticeStore::kTmuxMissing = QStringLiteral("tmux_missing");

HostNoticeStore::HostNoticeStore()
    : m_writes(std::make_unique<WriteChain>(kComponent, QStringLiteral("avisos por host: fallo escribiendo: "))) {}

HostNoticeStore::~HostNoticeStore() { *m_alive = false; }

std::optional<QString> HostNoticeStore::keyOf(const QString &notice, const QString &host) {
    const QString n = notice.trimmed();
    const QString h = host.trimmed();
    if (n.isEmpty() || h.isEmpty()) return std::nullopt;
    return n + QLatin1Char('|') + h;
}

QCoro::Task<void> HostNoticeStore::init() {
    const auto alive = m_alive;
    auto opening = openStoreBox(kBoxName, kComponent,
                                QStringLiteral("avisos por host: no se pudo abrir la caja, solo en memoria: "));
    BoxPtr box = co_await std::move(opening);
    if (!box || !*alive) co_return;
    m_box = box;
    const QSet<QString> early = m_mutedKeys;
    loadCache();
    // Mutes made while the box was still opening count already; write those the box lacks, so they
    // outlive this run too.
    for (const QString &key : early) {
        if (!m_box->get(key).toBool()) launchWrite(key);
    }
}

void HostNoticeStore::loadCache() {
    QSet<QString> loaded;
    if (m_box) {
        for (const BoxKey &key : m_box->keys()) {
            if (!key.isString()) continue;
            const QString text = key.toString();
            if (!text.contains(QLatin1Char('|'))) continue;
            const BoxValue value = m_box->get(key);
            if (value.isBool() && value.toBool()) loaded.insert(text);
        }
    }
    m_mutedKeys = loaded + m_mutedKeys;
}

QCoro::Task<void> HostNoticeStore::write(QString key) {
    // The box as it is when the write's turn comes: none while it is not open (memory only).
    auto writing = m_writes->enqueue([this, key]() -> QCoro::Task<void> {
        if (!m_box) co_return;
        auto putting = m_box->put(key, BoxValue(true));
        co_await std::move(putting);
    });
    co_await std::move(writing);
}

void HostNoticeStore::launchWrite(const QString &key) {
    // The chain logs a failed write itself; nobody waits for this one.
    [](QCoro::Task<void> task) -> QCoro::Task<void> { co_await std::move(task); }(write(key));
}

bool HostNoticeStore::isMuted(const QString &notice, const QString &host) const {
    const std::optional<QString> key = keyOf(notice, host);
    return key && m_mutedKeys.contains(*key);
}

QCoro::Task<void> HostNoticeStore::mute(QString notice, QString host) {
    const std::optional<QString> key = keyOf(notice, host);
    if (!key) co_return;
    m_mutedKeys.insert(*key);
    auto writing = write(*key);
    co_await std::move(writing);
}

}  // namespace qo
