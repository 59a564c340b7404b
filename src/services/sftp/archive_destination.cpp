#include "services/sftp/archive_destination.h"

#include "core/save_file.h"
#include "utils/files/remote_path.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace qo {

namespace {

DestinationResult cancelledResult() { return {false, QStringLiteral("cancelled")}; }

}  // namespace

std::optional<QString> sanitizeExtractTarget(const QString &root, const QString &entryName) {
    const QString cleanRoot = QDir::cleanPath(root);
    const QString target = QDir::cleanPath(root + QLatin1Char('/') + entryName);
    const QString prefix = cleanRoot.endsWith(QLatin1Char('/')) ? cleanRoot : cleanRoot + QLatin1Char('/');
    if (target != cleanRoot && !target.startsWith(prefix)) return std::nullopt;
    return QDir::toNativeSeparators(target);
}

DestinationResult saveArchiveBytes(const QString &suggestedName, const QByteArray &bytes,
                                   const SaveFileChooser &choose) {
    const std::optional<QString> path = choose(QStringLiteral("Save archive"), localFileNameFor(suggestedName));
    if (!path || path->isEmpty()) return cancelledResult();
    QSaveFile file(*path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        throw ArchiveError(QStringLiteral("Cannot write %1: %2").arg(*path, reason));
    }
    if (const QString reason = commitSaveFile(file); !reason.isEmpty()) {
        throw ArchiveError(QStringLiteral("Cannot write %1: %2").arg(*path, reason));
    }
    return {true, *path};
}

DestinationResult writeExtracted(const ArchiveEntries &entries, const FolderChooser &choose) {
    const std::optional<QString> folder = choose(QStringLiteral("Extract into folder"));
    if (!folder || folder->isEmpty()) return cancelledResult();
    return writeExtractedInto(*folder, entries);
}

DestinationResult writeExtractedInto(const QString &folder, const ArchiveEntries &entries) {
    const QString root = QFileInfo(folder).absoluteFilePath();
    for (const auto &[name, bytes] : entries) {
        const std::optional<QString> target = sanitizeExtractTarget(root, name);
        if (!target) continue;
        const QString parent = QFileInfo(*target).absolutePath();
        if (!QDir().mkpath(parent)) throw ArchiveError(QStringLiteral("Cannot create the folder %1").arg(parent));
        QFile file(*target);
        // The last flush is checked too: on a full disk it is the one that fails.
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size() ||
            !file.flush()) {
            throw ArchiveError(QStringLiteral("Cannot write %1: %2").arg(*target, file.errorString()));
        }
        file.close();
    }
    return {true, folder};
}

}  // namespace qo
