#include "core/log.h"

#include <QMutex>

#include <cstdio>

namespace qo {

namespace {
QMutex g_mutex;
std::function<void(const QString &)> g_sink;
}  // namespace

void debugLog(const QString &component, const QString &text) {
    const QString line = component + QStringLiteral(": ") + text;
    QMutexLocker lock(&g_mutex);
    if (g_sink) {
        g_sink(line);
        return;
    }
    if (qEnvironmentVariableIsSet("QO_DEBUG_LOG")) {
        std::fprintf(stderr, "%s\n", line.toUtf8().constData());
    }
}

void setDebugLogSink(std::function<void(const QString &)> sink) {
    QMutexLocker lock(&g_mutex);
    g_sink = std::move(sink);
}

}  // namespace qo
