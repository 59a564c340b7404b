#pragma once

#include <QString>

namespace qo {

// The folder that holds the program's saved data: the user's Documents folder, unless a test or
// the QO_DOCUMENTS_DIR environment variable points it elsewhere.
QString documentsDir();

// Points documentsDir() at another folder; an empty text goes back to the default.
void setDocumentsDirOverride(const QString &dir);

// Makes the folder and any missing parents, each new one readable by its owner only (0700): what
// the program keeps there (boxes, recordings named after user, host and time) is nobody else's
// business. Folders that exist keep their mode. False when a folder could not be made.
bool makePrivatePath(const QString &dir);

}  // namespace qo
