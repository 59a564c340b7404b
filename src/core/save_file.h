#pragma once

// Files the program writes whole (a backup export, a download, a saved archive) go through a
// QSaveFile: the bytes go to a temporary file beside the target, which replaces the target only
// when everything was written. Qt 6.4's commit() does not see a failure of the last flush (a full
// disk then turns an existing file into a short one, and commit() says it worked), so every writer
// finishes its file with commitSaveFile() instead of calling commit() itself.

#include <QString>

class QSaveFile;

namespace qo {

// Flushes the file, checks that every byte written is on the disk (the file's size), syncs it and
// commits it. Gives an empty text when the file is in place; otherwise the reason, and then the
// temporary file is gone and whatever was at the path before is untouched.
QString commitSaveFile(QSaveFile &file);

}  // namespace qo
