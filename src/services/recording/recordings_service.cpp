#include "services/recording/recordings_service.h"

#include "core/log.h"
#include "services/recording/recording_file_writer.h"

#include <QCoroTask>
#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <array>

namespace qo {

namespace {

const QString kComponent = QStringLiteral("RecordingsService");
const QString kExtension = QStringLiteral(".log");

QString fileNameOf(const QString &path) {
    const qsizetype slash = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    return path.mid(slash + 1);
}

}  // namespace

qint64 RecordingFile::sizeInBytes() const { return QFileInfo(file).size(); }

QString RecordingFile::sizeFormatted() const { return formatRecordingSize(sizeInBytes()); }

QString RecordingFile::displayName() const { return fileNameOf(file).remove(kExtension); }

QString formatRecordingSize(qint64 bytes) {
    static const std::array<QString, 4> units = {QStringLiteral("B"), QStringLiteral("KB"), QStringLiteral("MB"),
                                                 QStringLiteral("GB")};
    double size = static_cast<double>(bytes);
    std::size_t unit = 0;
    while (size >= 1024 && unit + 1 < units.size()) {
        size /= 1024;
        ++unit;
    }
    return QString::number(size, 'f', 1) + QLatin1Char(' ') + units[unit];
}

QCoro::Task<QList<RecordingFile>> RecordingsService::listRecordings() {
    QString dir;
    try {
        dir = recordingsDir();
    } catch (const RecordingError &e) {
        debugLog(kComponent, QStringLiteral("listing failed: ") + e.text());
        throw;
    }
    QFileInfoList entries =
        QDir(dir).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::NoSort);
    entries.removeIf([](const QFileInfo &info) { return !info.fileName().endsWith(kExtension); });
    std::sort(entries.begin(), entries.end(), [](const QFileInfo &a, const QFileInfo &b) {
        const QDateTime ma = a.lastModified();
        const QDateTime mb = b.lastModified();
        // Same time: the later name (a later time stamp or "-2") first, so the order is stable.
        return ma != mb ? ma > mb : a.fileName() > b.fileName();
    });
    QList<RecordingFile> files;
    files.reserve(entries.size());
    for (const QFileInfo &info : entries) {
        const QString name = info.fileName();
        files.append(RecordingFile{info.filePath(), name.left(name.indexOf(QLatin1Char('-')))});
    }
    debugLog(kComponent, QStringLiteral("%1 recordings in %2").arg(files.size()).arg(dir));
    co_return files;
}

QCoro::Task<void> RecordingsService::deleteRecording(QString file) {
    QFile f(file);
    if (f.exists() && !f.remove()) {
        throw RecordingError(QStringLiteral("Cannot delete ") + file + QStringLiteral(": ") + f.errorString());
    }
    co_return;
}

}  // namespace qo
