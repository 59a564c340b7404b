#include "utils/files/archive_names.h"

namespace qo {

std::optional<ArchiveFormat> formatForName(const QString &name) {
    const QString lower = name.toLower();
    if (lower.endsWith(QLatin1String(".tar.gz")) || lower.endsWith(QLatin1String(".tgz"))) return ArchiveFormat::tarGz;
    if (lower.endsWith(QLatin1String(".zip"))) return ArchiveFormat::zip;
    if (lower.endsWith(QLatin1String(".tar"))) return ArchiveFormat::tar;
    return std::nullopt;
}

QString archiveExtension(ArchiveFormat format) {
    switch (format) {
    case ArchiveFormat::zip:
        return QStringLiteral("zip");
    case ArchiveFormat::tar:
        return QStringLiteral("tar");
    case ArchiveFormat::tarGz:
        break;
    }
    return QStringLiteral("tar.gz");
}

QString folderArchiveName(const QString &folderName, ArchiveFormat format) {
    return folderName + QLatin1Char('.') + archiveExtension(format);
}

QString uploadArchiveName(qint64 epochMs, ArchiveFormat format) {
    return QStringLiteral("archive-") + QString::number(epochMs) + QLatin1Char('.') + archiveExtension(format);
}

}  // namespace qo
