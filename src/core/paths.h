#pragma once

#include <QString>

namespace qo {

// The folder that holds the program's saved data: the user's Documents folder, unless a test or
// the QO_DOCUMENTS_DIR environment variable points it elsewhere.
QString documentsDir();

// Points documentsDir() at another folder; an empty text goes back to the default.
void setDocumentsDirOverride(const QString &dir);

}  // namespace qo
