#pragma once

#include <QString>

namespace qo {

// The system's message for an errno value, as it ends up in an error line.
QString errnoText(int error);

}  // namespace qo
