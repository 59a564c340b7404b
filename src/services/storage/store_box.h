#pragma once

#include "boxstore/box_impl.h"

#include <QString>

namespace QCoro {
template <typename T>
class Task;
}

namespace qo {

// Opens the own box of a small store that keeps working in memory without one (recent folders,
// host notices): none, after a debug line of the component (the text and the failure), when it
// cannot be opened. Start-up has given the box store its home by then; alone (a tool, a test) this
// gives it the Documents folder first.
QCoro::Task<BoxPtr> openStoreBox(QString name, QString component, QString failureText);

}  // namespace qo
