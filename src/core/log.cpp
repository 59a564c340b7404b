#include "core/log.h"

#include <QMutex>

#include <cstdio>

namespace qo {

namespace {
QMutex g_mutex;
std::function<void(const QString &)> g_sink;

// The line goes to a test's sink when one is set, else to stderr when `toConsole`.
void writeLine(const QString &component, const QString &text, bool toConsole) {
    const QString line = component + QStringLiteral(": ") + text;
    QMutexLocker lock(&g_mutex);
    if (g_sink) {
        g_sink(line);
        return;
    }
    if (toConsole) std::fprintf(stderr, "%s\n", line.toUtf8().constData());
}

}  // namespace

void debugLog(const QString &component, const QString &text) {
    writeLine(component, text, qEnvironmentVariableIsSet("QO_DEBUG_LOG"));
}

void consoleLog(const QString &component, const QString &text) { writeLine(component, text, true); }

void setDebugLogSink(std::function<void(const QString &)> sink) {
    QMutexLocker lock(&g_mutex);
    g_sink = std::move(sink);
}

}  // namespace qo
