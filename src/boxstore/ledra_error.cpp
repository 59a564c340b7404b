#include "boxstore/ledra_error.h"

#include "core/errno_text.h"

namespace qo {

BoxFileError::BoxFileError(const QString &operation, const QString &path, int errorNumber)
    : BoxStoreException(QStringLiteral("%1 failed, path = '%2' (OS Error: %3, errno = %4)")
                            .arg(operation, path, errnoText(errorNumber))
                            .arg(errorNumber)),
      m_path(path),
      m_errno(errorNumber) {}

}  // namespace qo
