#include "core/paths.h"

#include <QMutex>
#include <QStandardPaths>

namespace qo {

namespace {
QMutex g_mutex;
QString g_override;
}  // namespace

QString documentsDir() {
    {
        QMutexLocker lock(&g_mutex);
        if (!g_override.isEmpty()) return g_override;
    }
    const QString env = qEnvironmentVariable("QO_DOCUMENTS_DIR");
    if (!env.isEmpty()) return env;
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

void setDocumentsDirOverride(const QString &dir) {
    QMutexLocker lock(&g_mutex);
    g_override = dir;
}

}  // namespace qo
