#pragma once

#include "core/date_time.h"
#include "services/recording/ansi_stripper.h"

#include <QFile>
#include <QString>

#include <memory>
#include <optional>
#include <stdexcept>

namespace qo {

// A recording could not be started: the recordings folder or the file could not be made.
class RecordingError : public std::runtime_error {
public:
    explicit RecordingError(const QString &text) : std::runtime_error(text.toStdString()), m_text(text) {}
    QString text() const { return m_text; }

private:
    QString m_text;
};

// The "recordings" folder under the Documents folder, made (with its parents) when missing.
// Throws RecordingError when it cannot be made.
QString recordingsDir();

// A connection's name as it may appear in a file name: only A-Z, a-z, 0-9, ".", "_" and "-", runs
// of "_" folded, "_" and "." trimmed from both ends, "session" when nothing is left, at most 40
// characters.
QString sanitizeRecordingName(const QString &name);
// The local time as YYYYMMDD-HHMMSS.
QString recordingTimestamp(const DateTime &local);
// The name part of a recording's file name: the connection's name, or its host when the name is blank.
QString recordingBaseName(const QString &connectionName, const QString &host, const DateTime &local);

// One recording file from its header to its footer. Output text is written without its control
// sequences into the file's buffer; the buffer reaches the disk on flush() and at finish().
class RecordingFileWriter {
public:
    // Makes a new file in the recordings folder and writes the header. The file is always new: when
    // a recording of the same name started in the same second, this one gets "-2", "-3", ... before
    // ".log" instead of overwriting it. Throws RecordingError when no file can be made.
    static std::unique_ptr<RecordingFileWriter> create(const QString &connectionName, const QString &host,
                                                       const DateTime &startLocal);

    QString filePath() const { return m_file.fileName(); }
    // Writes the chunk without its control sequences; returns how many UTF-8 bytes that added
    // (0 when nothing was left, or when the write failed: see failure()).
    qint64 append(const QString &chunk);
    // Hands the buffered text to the disk; false when that failed (see failure()).
    bool flush();
    // Why a write or flush failed (a full disk); none while every write went through. Text that
    // waited in the buffer may be lost then.
    std::optional<QString> failure() const { return m_failure; }
    // The bytes of output that are in the file on the disk (the header not counted).
    qint64 bodyBytesOnDisk() const;
    // Writes the footer and closes the file. Further calls do nothing.
    void finish(const DateTime &stopLocal);
    bool isOpen() const { return m_file.isOpen(); }

    static constexpr int kMaxSameSecondFiles = 1000;

private:
    RecordingFileWriter() = default;

    void noteFailure();

    QFile m_file;
    AnsiStripper m_stripper;
    qint64 m_headerBytes = 0;
    std::optional<QString> m_failure;
};

}  // namespace qo
