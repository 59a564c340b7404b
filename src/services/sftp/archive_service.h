#pragma once

// Packing a set of named files into zip, tar or tar.gz bytes and unpacking such bytes again, all in
// memory. No input or output of its own: the local disk is archive_destination's, the remote side
// remote_folder_archive's.

#include "utils/files/archive_names.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace qo {

// Malformed or truncated archive bytes, a gzip stream that does not decompress, or a local file
// that cannot be written; what() is the reason.
class ArchiveError : public std::runtime_error {
public:
    explicit ArchiveError(const QString &message) : std::runtime_error(message.toStdString()) {}
};

// Entry name ("/" between folder levels) to bytes, in insertion order. Putting a name again keeps
// its first position and takes the new bytes.
class ArchiveEntries {
public:
    using Entry = std::pair<QString, QByteArray>;

    void put(const QString &name, QByteArray bytes);
    void putAll(const ArchiveEntries &other);
    bool contains(const QString &name) const { return m_index.contains(name); }
    QByteArray value(const QString &name) const;
    QStringList names() const;
    qsizetype size() const { return qsizetype(m_entries.size()); }
    bool isEmpty() const { return m_entries.empty(); }
    const std::vector<Entry> &entries() const { return m_entries; }
    auto begin() const { return m_entries.begin(); }
    auto end() const { return m_entries.end(); }

private:
    std::vector<Entry> m_entries;
    QHash<QString, qsizetype> m_index;
};

// The largest block an entry's data comes in while an archive is read.
inline constexpr qsizetype kArchiveBlock = 64 * 1024;

// One regular file of an archive while it is read: write() gets its data block by block (at most
// kArchiveBlock bytes each), finish() comes after the last block. An exception from either stops
// the reading and reaches readArchiveEntries' caller.
class ArchiveEntrySink {
public:
    virtual ~ArchiveEntrySink() = default;
    virtual void write(const char *data, qsizetype size) = 0;
    virtual void finish() = 0;
};
// Gives the sink for an entry, from its name and the size its header declares (when it does); none
// skips the entry.
using ArchiveEntryOpener =
    std::function<std::unique_ptr<ArchiveEntrySink>(const QString &name, std::optional<qint64> declaredSize)>;

// Regular-file entries with mode 0644 and the current time, in the entries' order; zip names are
// UTF-8. Throws ArchiveError.
QByteArray createArchive(const ArchiveEntries &entries, ArchiveFormat format);
// The regular files of an archive in archive order (folders and links are skipped). Names are not
// checked here: writing them out is where they are kept inside the chosen folder. Throws ArchiveError.
ArchiveEntries extractArchive(const QByteArray &bytes, ArchiveFormat format);
// The regular files of an archive in archive order, each handed to the sink `open` gives for it
// while it is inflated, so no entry is ever held whole. Folders and links are skipped. Throws
// ArchiveError.
void readArchiveEntries(const QByteArray &bytes, ArchiveFormat format, const ArchiveEntryOpener &open);

}  // namespace qo
