#include "core/errno_text.h"

#include <cstring>

namespace qo {

QString errnoText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

}  // namespace qo
