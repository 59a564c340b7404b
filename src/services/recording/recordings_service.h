#pragma once

#include <QList>
#include <QString>

namespace QCoro {
template <typename T>
class Task;
}

namespace qo {

// A recording file as the recordings list shows it.
struct RecordingFile {
    QString file;         // the file's path
    QString sessionName;  // the file's name up to its first "-"

    // The file's current length, read from the disk each time (0 when it is gone).
    qint64 sizeInBytes() const;
    // The size in B, KB, MB or GB with one decimal, e.g. "1.5 KB".
    QString sizeFormatted() const;
    // The file's name without ".log".
    QString displayName() const;

    friend bool operator==(const RecordingFile &, const RecordingFile &) = default;
};

// "1.5 KB" for 1536: divided by 1024 while at least 1024 and below GB, one decimal, a blank, the unit.
QString formatRecordingSize(qint64 bytes);

// Lists and deletes the files in the recordings folder.
class RecordingsService {
public:
    // The ".log" files of the recordings folder (made when missing), newest modification first.
    // Throws RecordingError when the folder cannot be made.
    QCoro::Task<QList<RecordingFile>> listRecordings();
    // Deletes the file when it exists; a missing file is no failure. Throws RecordingError when an
    // existing file cannot be deleted.
    QCoro::Task<void> deleteRecording(QString file);
};

}  // namespace qo
