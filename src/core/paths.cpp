#include "core/paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QStandardPaths>

#include <cerrno>

#include <sys/stat.h>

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

bool makePrivatePath(const QString &dir) {
    const QString clean = QDir::cleanPath(QFileInfo(dir).absoluteFilePath());
    if (QFileInfo(clean).isDir()) return true;
    const QString parent = QFileInfo(clean).absolutePath();
    if (parent != clean && !makePrivatePath(parent)) return false;
    if (::mkdir(QFile::encodeName(clean).constData(), 0700) == 0) return true;
    // Another process may have made it in the meantime.
    return errno == EEXIST && QFileInfo(clean).isDir();
}

}  // namespace qo
