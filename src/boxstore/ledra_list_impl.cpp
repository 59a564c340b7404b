#include "boxstore/ledra_list_impl.h"

#include "boxstore/box_value.h"
#include "boxstore/ledra_error.h"

namespace qo {

QList<BoxValue> LedraListImpl::values(const LedraImpl *) const {
    if (m_keys.isEmpty()) return {};
    throw LedraError(QStringLiteral("To use this list, you have to open the box \"%1\" first.").arg(m_boxName));
}

qsizetype LedraListImpl::length(const LedraImpl *engine) const { return values(engine).size(); }

}  // namespace qo
