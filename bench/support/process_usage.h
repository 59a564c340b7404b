#pragma once

// What this process uses while a benchmark runs: resident memory and CPU time.

#include <QFile>
#include <QList>

#include <unistd.h>
#include <ctime>

namespace qo::bench {

// Resident memory of this process in KiB (from /proc/self/statm); 0 when it cannot be read.
inline qint64 residentKib() {
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly)) return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLongLong() * (sysconf(_SC_PAGESIZE) / 1024) : 0;
}

// CPU time the calling thread has used, in milliseconds.
inline double threadCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

}  // namespace qo::bench
