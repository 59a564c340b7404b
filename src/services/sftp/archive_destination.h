#pragma once

// The local-disk side of the archive flows: saving archive bytes where the user chooses and
// writing unpacked entries into a chosen folder, never outside it. The dialogs are the caller's:
// it passes a chooser (the native save or folder dialog), so this stays free of widgets.

#include "services/sftp/archive_service.h"

#include <QString>

#include <functional>
#include <optional>

namespace qo {

struct DestinationResult {
    bool ok = false;
    QString detail;  // the path written to, or "cancelled" when no place was chosen
};

// Shows the native save dialog: title and proposed file name in, the chosen path or none out.
using SaveFileChooser = std::function<std::optional<QString>(const QString &title, const QString &proposedName)>;
// Shows the native folder dialog: title in, the chosen folder or none out.
using FolderChooser = std::function<std::optional<QString>(const QString &title)>;

// Where `entryName` lands under `root`, or none when it would land outside it ("../x",
// "a/../../x"). A name beginning with "/" is joined under the root like any other.
std::optional<QString> sanitizeExtractTarget(const QString &root, const QString &entryName);

// Asks for a file ("Save archive") with the suggested name, made safe as a local file name, and
// writes the bytes there; a closed dialog gives ok false with "cancelled". Throws ArchiveError when
// the file cannot be written (a file it would replace stays as it was).
DestinationResult saveArchiveBytes(const QString &suggestedName, const QByteArray &bytes,
                                   const SaveFileChooser &choose);
// Asks for a folder ("Extract into folder") and writes every entry that stays inside it, creating
// sub-folders; entries that would land outside are skipped without a message. Throws ArchiveError
// on a write failure (entries written before it stay).
DestinationResult writeExtracted(const ArchiveEntries &entries, const FolderChooser &choose);
// The same into a folder already chosen.
DestinationResult writeExtractedInto(const QString &folder, const ArchiveEntries &entries);

// Bytes this user may still write on the file system that holds `folder`.
using FreeSpaceProbe = std::function<qint64(const QString &folder)>;
qint64 freeSpaceOf(const QString &folder);

// Unpacks archive bytes straight into the folder: each entry that stays inside it goes to disk
// block by block as it is inflated (never whole in memory), through a temporary file that takes
// its name only when complete. Before an entry whose declared size, or a block that, would not fit
// in the free space, it stops with an ArchiveError that says so; the entry being written is
// dropped (a file it would replace stays as it was) and the entries before it stay. Other failures
// are ArchiveErrors as well.
DestinationResult extractArchiveInto(const QString &folder, const QByteArray &archive, ArchiveFormat format,
                                     const FreeSpaceProbe &freeSpace = freeSpaceOf);
// The same after asking for the folder ("Extract into folder"); a closed dialog gives ok false
// with "cancelled".
DestinationResult extractArchiveTo(const QByteArray &archive, ArchiveFormat format, const FolderChooser &choose,
                                   const FreeSpaceProbe &freeSpace = freeSpaceOf);

}  // namespace qo
