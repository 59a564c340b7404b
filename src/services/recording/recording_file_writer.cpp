#include "services/recording/recording_file_writer.h"

#include "core/log.h"
#include "core/paths.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace qo {

namespace {

const QString kRule = QString(37, QLatin1Char('='));
constexpr int kMaxNameLength = 40;

bool isNameCharacter(QChar c) {
    const char16_t u = c.unicode();
    return (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9') || u == u'.' ||
           u == u'_' || u == u'-';
}

QString pad(int value, int width) { return QStringLiteral("%1").arg(value, width, 10, QLatin1Char('0')); }

}  // namespace

QString recordingsDir() {
    const QString base = documentsDir();
    if (base.isEmpty()) throw RecordingError(QStringLiteral("The Documents folder is unknown"));
    const QString dir = QDir(base).filePath(QStringLiteral("recordings"));
    if (!makePrivatePath(dir)) throw RecordingError(QStringLiteral("Cannot create the folder ") + dir);
    // The names of recordings say who worked on which host and when: the folder is its owner's
    // only, also when an older version made it readable by others.
    QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return dir;
}

QString sanitizeRecordingName(const QString &name) {
    QString out;
    out.reserve(name.size());
    // Characters outside the set become "_"; a run of them becomes one.
    for (const QChar c : name) {
        const QChar kept = isNameCharacter(c) ? c : QLatin1Char('_');
        if (kept == QLatin1Char('_') && out.endsWith(QLatin1Char('_'))) continue;
        out.append(kept);
    }
    const auto trimmable = [](QChar c) { return c == QLatin1Char('_') || c == QLatin1Char('.'); };
    qsizetype begin = 0;
    qsizetype end = out.size();
    while (begin < end && trimmable(out[begin])) ++begin;
    while (end > begin && trimmable(out[end - 1])) --end;
    out = out.mid(begin, end - begin);
    if (out.isEmpty()) return QStringLiteral("session");
    return out.left(kMaxNameLength);
}

QString recordingTimestamp(const DateTime &local) {
    const DateTime::Fields f = local.toLocal().fields();
    return pad(f.year, 4) + pad(f.month, 2) + pad(f.day, 2) + QLatin1Char('-') + pad(f.hour, 2) + pad(f.minute, 2) +
           pad(f.second, 2);
}

QString recordingBaseName(const QString &connectionName, const QString &host, const DateTime &local) {
    const QString name = connectionName.trimmed().isEmpty() ? host : connectionName;
    return sanitizeRecordingName(name) + QLatin1Char('-') + recordingTimestamp(local);
}

std::unique_ptr<RecordingFileWriter> RecordingFileWriter::create(const QString &connectionName, const QString &host,
                                                                 const DateTime &startLocal) {
    const QDir dir(recordingsDir());
    const QString base = recordingBaseName(connectionName, host, startLocal);
    std::unique_ptr<RecordingFileWriter> writer(new RecordingFileWriter);
    QString lastError;
    for (int n = 1; n <= kMaxSameSecondFiles; ++n) {
        const QString name = n == 1 ? base + QStringLiteral(".log") : base + QLatin1Char('-') + QString::number(n) +
                                                                           QStringLiteral(".log");
        writer->m_file.setFileName(dir.filePath(name));
        // NewOnly refuses a name that is taken, atomically, so two recordings never share a file. A
        // recording holds a whole terminal session: it is made readable by its owner only.
        if (writer->m_file.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFile::ReadOwner | QFile::WriteOwner)) break;
        lastError = writer->m_file.errorString();
        if (!writer->m_file.exists()) {
            throw RecordingError(QStringLiteral("Cannot create ") + writer->m_file.fileName() + QStringLiteral(": ") +
                                 lastError);
        }
    }
    if (!writer->m_file.isOpen()) {
        throw RecordingError(QStringLiteral("Cannot create a new recording file for ") + base);
    }
    const QString header = QStringLiteral("=== Quillorbit session recording ===\n") + QStringLiteral("Host: ") +
                           connectionName + QStringLiteral(" (") + host + QStringLiteral(")\n") +
                           QStringLiteral("Started: ") + startLocal.toLocal().toIsoString() + QLatin1Char('\n') +
                           kRule + QStringLiteral("\n\n");
    const QByteArray headerBytes = header.toUtf8();
    writer->m_headerBytes = headerBytes.size();
    if (writer->m_file.write(headerBytes) != headerBytes.size()) writer->noteFailure();
    return writer;
}

void RecordingFileWriter::noteFailure() {
    if (!m_failure) m_failure = m_file.errorString();
}

qint64 RecordingFileWriter::append(const QString &chunk) {
    if (!m_file.isOpen() || m_failure) return 0;
    const QString text = m_stripper.strip(chunk);
    if (text.isEmpty()) return 0;
    const QByteArray bytes = text.toUtf8();
    const qint64 written = m_file.write(bytes);
    if (written != bytes.size()) {
        // A short write says nothing about why; writing the rest does (a full disk).
        if (written >= 0) m_file.write(bytes.constData() + written, bytes.size() - written);
        noteFailure();
        return 0;
    }
    return bytes.size();
}

bool RecordingFileWriter::flush() {
    if (!m_file.isOpen() || m_failure) return false;
    // A second try after a short write writes the rest, or says why it cannot.
    if (m_file.flush() || m_file.flush()) return true;
    noteFailure();
    return false;
}

qint64 RecordingFileWriter::bodyBytesOnDisk() const {
    return std::max<qint64>(0, QFileInfo(m_file.fileName()).size() - m_headerBytes);
}

void RecordingFileWriter::finish(const DateTime &stopLocal) {
    if (!m_file.isOpen()) return;
    const QString footer = QLatin1Char('\n') + kRule + QLatin1Char('\n') + QStringLiteral("Stopped: ") +
                           stopLocal.toLocal().toIsoString() + QLatin1Char('\n') +
                           QStringLiteral("=== End of recording ===\n");
    m_file.write(footer.toUtf8());
    if (!m_file.flush()) {
        debugLog(QStringLiteral("SessionRecorder"), QStringLiteral("flush failed: ") + m_file.errorString());
    }
    m_file.close();
}

}  // namespace qo
