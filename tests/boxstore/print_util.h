#pragma once

// Readable gtest output for the box store's types.
#include "boxstore/box_key.h"
#include "boxstore/box_value.h"
#include "support/qt_print.h"

#include <ostream>

namespace qo {
inline void PrintTo(const BoxValue &value, std::ostream *os) {
    *os << value.typeName().toStdString() << '(' << value.debugText().toStdString() << ')';
}
inline void PrintTo(const BoxKey &key, std::ostream *os) {
    *os << (key.isInt() ? "int " : "text ") << key.displayText().toStdString();
}
}  // namespace qo
