#pragma once

#include <QThread>

namespace qo {

// The worker threads of the WireGuard layer delete themselves once their loop has ended, which can
// be after the socket or tunnel that started them is gone. This counts the ones that still exist,
// so that a test can see them all end.
int liveWgWorkers();

// Counts the thread until it is destroyed, and has it delete itself when it finishes.
void trackWgWorker(QThread *thread);

}  // namespace qo
