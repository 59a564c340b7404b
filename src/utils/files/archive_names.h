#pragma once

// Archive formats and the file names the file browser gives archives.

#include <QString>

#include <optional>

namespace qo {

enum class ArchiveFormat { zip, tar, tarGz };

// The format a file name announces (".tar.gz", ".tgz", ".zip", ".tar", any case), or none.
std::optional<ArchiveFormat> formatForName(const QString &name);
// "zip", "tar" or "tar.gz".
QString archiveExtension(ArchiveFormat format);
// The proposed name of a folder downloaded as an archive: "logs" gives "logs.tar.gz".
QString folderArchiveName(const QString &folderName, ArchiveFormat format);
// The remote name of files uploaded as one archive: "archive-" + epoch milliseconds + extension.
QString uploadArchiveName(qint64 epochMs, ArchiveFormat format);

}  // namespace qo
