#include "core/save_file.h"

#include "core/errno_text.h"

#include <QSaveFile>

#include <cerrno>

#include <unistd.h>

namespace qo {

namespace {

// Drops the temporary file (commit() after cancelWriting() removes it) and gives the reason.
QString abandon(QSaveFile &file, const QString &reason) {
    file.cancelWriting();
    file.commit();
    return reason;
}

}  // namespace

QString commitSaveFile(QSaveFile &file) {
    if (!file.isOpen()) return file.errorString().isEmpty() ? QStringLiteral("The file is not open") : file.errorString();
    const qint64 written = file.pos();
    // A second try after a short write writes the rest, or says why it cannot (a full disk).
    if (!file.flush() && !file.flush()) return abandon(file, file.errorString());
    const qint64 onDisk = file.size();
    if (onDisk != written) {
        return abandon(file, QStringLiteral("Only %1 of %2 bytes reached the disk").arg(onDisk).arg(written));
    }
    // A file system that allocates late (or a network one) may only refuse the bytes here.
    if (file.handle() >= 0) {
        int rc;
        do {
            rc = ::fsync(file.handle());
        } while (rc != 0 && errno == EINTR);
        if (rc != 0 && errno != EINVAL && errno != EROFS) return abandon(file, errnoText(errno));
    }
    if (!file.commit()) return file.errorString();
    return {};
}

}  // namespace qo
