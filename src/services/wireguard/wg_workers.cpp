#include "services/wireguard/wg_workers.h"

#include <atomic>

namespace qo {

namespace {
std::atomic<int> g_liveWorkers{0};
}  // namespace

int liveWgWorkers() { return g_liveWorkers.load(); }

void trackWgWorker(QThread *thread) {
    ++g_liveWorkers;
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    QObject::connect(thread, &QObject::destroyed, [] { --g_liveWorkers; });
}

}  // namespace qo
