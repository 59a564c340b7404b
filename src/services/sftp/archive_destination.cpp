#include "services/sftp/archive_destination.h"

#include "core/save_file.h"
#include "utils/files/remote_path.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <limits>

#include <sys/statvfs.h>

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

qint64 freeSpaceOf(const QString &folder) {
    struct statvfs info {};
    if (::statvfs(QFile::encodeName(folder).constData(), &info) != 0) return std::numeric_limits<qint64>::max();
    return qint64(info.f_bavail) * qint64(info.f_frsize);
}

namespace {

ArchiveError noSpace(const QString &root, const QString &name, qint64 free) {
    return ArchiveError(QStringLiteral("Not enough free space in %1 to extract %2 (%3 free)")
                            .arg(root, name, formatBytes(std::max<qint64>(free, 0))));
}

// The file system is asked again after this many bytes: others may be filling it meanwhile.
constexpr qint64 kProbeEvery = 1 << 20;

// Keeps count of the free space so that the file system is asked again only every megabyte or so,
// or when what was written since the last answer has used it up.
class SpaceBudget {
public:
    SpaceBudget(QString root, const FreeSpaceProbe &probe) : m_root(std::move(root)), m_probe(probe) {}
    // Takes n bytes, or throws when they do not fit.
    void take(qint64 n, const QString &name) {
        if (n > m_left || m_sinceProbe >= kProbeEvery) {
            m_left = m_probe(m_root);
            m_sinceProbe = 0;
        }
        if (n > m_left) throw noSpace(m_root, name, m_left);
        m_left -= n;
        m_sinceProbe += n;
    }
    // Throws when n bytes do not fit now, taking nothing.
    void check(qint64 n, const QString &name) {
        m_left = m_probe(m_root);
        m_sinceProbe = 0;
        if (n > m_left) throw noSpace(m_root, name, m_left);
    }

private:
    QString m_root;
    const FreeSpaceProbe &m_probe;
    qint64 m_left = 0;
    qint64 m_sinceProbe = 0;
};

class FileSink final : public ArchiveEntrySink {
public:
    FileSink(const QString &target, QString name, SpaceBudget &budget)
        : m_file(target), m_name(std::move(name)), m_budget(budget) {
        // Written beside the target and renamed over it at the end: a stop leaves no half file.
        m_file.setDirectWriteFallback(false);
        if (!m_file.open(QIODevice::WriteOnly)) fail();
    }
    ~FileSink() override {
        if (m_file.isOpen()) m_file.cancelWriting();
    }
    void write(const char *data, qsizetype size) override {
        m_budget.take(size, m_name);
        if (m_file.write(data, size) != size) fail();
    }
    void finish() override {
        if (!m_file.commit()) fail();
    }

private:
    [[noreturn]] void fail() {
        throw ArchiveError(QStringLiteral("Cannot write %1: %2").arg(m_file.fileName(), m_file.errorString()));
    }
    QSaveFile m_file;
    QString m_name;
    SpaceBudget &m_budget;
};

}  // namespace

DestinationResult extractArchiveInto(const QString &folder, const QByteArray &archive, ArchiveFormat format,
                                     const FreeSpaceProbe &freeSpace) {
    const QString root = QFileInfo(folder).absoluteFilePath();
    SpaceBudget budget(root, freeSpace);
    readArchiveEntries(archive, format,
                       [&](const QString &name, std::optional<qint64> size) -> std::unique_ptr<ArchiveEntrySink> {
                           const std::optional<QString> target = sanitizeExtractTarget(root, name);
                           if (!target) return nullptr;
                           // An entry that says it will not fit stops before anything of it is written.
                           if (size && *size > 0) budget.check(*size, name);
                           const QString parent = QFileInfo(*target).absolutePath();
                           if (!QDir().mkpath(parent)) {
                               throw ArchiveError(QStringLiteral("Cannot create the folder %1").arg(parent));
                           }
                           return std::make_unique<FileSink>(*target, name, budget);
                       });
    return {true, folder};
}

DestinationResult extractArchiveTo(const QByteArray &archive, ArchiveFormat format, const FolderChooser &choose,
                                   const FreeSpaceProbe &freeSpace) {
    const std::optional<QString> folder = choose(QStringLiteral("Extract into folder"));
    if (!folder || folder->isEmpty()) return cancelledResult();
    return extractArchiveInto(*folder, archive, format, freeSpace);
}

}  // namespace qo
