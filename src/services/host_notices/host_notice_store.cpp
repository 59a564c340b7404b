#include "services/host_notices/host_notice_store.h"

#include "boxstore/ledra_impl.h"
#include "core/log.h"

#include <QCoroSignal>
#include <QCoroTask>

#include <deque>

namespace qo {

namespace {
const QString kComponent = QStringLiteral("HostNoticeStore");
}

const QString HostNoticeStore::kBoxName = QStringLiteral("host_notices");
const QString HostNoticeStore::kInstallKeyOffer = QStringLiteral("install_key_offer");
const QString HostNoticeStore::kTmuxMissing = QStringLiteral("tmux_missing");

// The queued box writes: one at a time, in the order of the mute() calls. Each mute waits for the
// write numbered by its ticket.
struct HostNoticeStore::Chain : QObject {
    Q_OBJECT
public:
    std::deque<QString> pending;
    qint64 queued = 0;
    qint64 finished = 0;
    bool running = false;
Q_SIGNALS:
    void advanced();
};

HostNoticeStore::HostNoticeStore() : m_chain(std::make_unique<Chain>()) {}

HostNoticeStore::~HostNoticeStore() { *m_alive = false; }

std::optional<QString> HostNoticeStore::keyOf(const QString &notice, const QString &host) {
    const QString n = notice.trimmed();
    const QString h = host.trimmed();
    if (n.isEmpty() || h.isEmpty()) return std::nullopt;
    return n + QLatin1Char('|') + h;
}

QCoro::Task<void> HostNoticeStore::init() {
    const auto alive = m_alive;
    BoxPtr box;
    try {
        // Start-up has given the box store its home by now; alone (a tool, a test) we do it here.
        if (Ledra().homePath().isEmpty()) Ledra().initForApp();
        auto opening = Ledra().openBox(kBoxName);
        box = co_await std::move(opening);
    } catch (const std::exception &e) {
        if (*alive)
            debugLog(kComponent, QStringLiteral("avisos por host: no se pudo abrir la caja, solo en memoria: ") +
                                     QString::fromUtf8(e.what()));
        co_return;
    }
    if (!*alive) co_return;
    m_box = box;
    loadCache();
}

void HostNoticeStore::loadCache() {
    // Mutes made before the box opened stay: they are queued for writing and count already.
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

bool HostNoticeStore::isMuted(const QString &notice, const QString &host) const {
    const std::optional<QString> key = keyOf(notice, host);
    return key && m_mutedKeys.contains(*key);
}

QCoro::Task<void> HostNoticeStore::mute(QString notice, QString host) {
    const std::optional<QString> key = keyOf(notice, host);
    if (!key) co_return;
    m_mutedKeys.insert(*key);
    const qint64 ticket = ++m_chain->queued;
    m_chain->pending.push_back(*key);
    if (!m_chain->running) runWrites();
    const auto alive = m_alive;
    Chain *chain = m_chain.get();
    while (*alive && chain->finished < ticket) {
        auto advanced = qCoro(chain, &Chain::advanced);
        co_await std::move(advanced);
    }
}

QCoro::Task<void> HostNoticeStore::runWrites() {
    const auto alive = m_alive;
    Chain *chain = m_chain.get();
    chain->running = true;
    while (*alive && !chain->pending.empty()) {
        const QString key = chain->pending.front();
        chain->pending.pop_front();
        if (m_box) {
            try {
                auto putting = m_box->put(key, BoxValue(true));
                co_await std::move(putting);
            } catch (const std::exception &e) {
                if (*alive)
                    debugLog(kComponent, QStringLiteral("avisos por host: fallo escribiendo ") + key +
                                             QStringLiteral(": ") + QString::fromUtf8(e.what()));
            }
        }
        if (!*alive) co_return;
        ++chain->finished;
        Q_EMIT chain->advanced();
    }
    chain->running = false;
}

}  // namespace qo

#include "host_notice_store.moc"
