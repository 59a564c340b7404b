#include "boxstore/ledra_list_impl.h"

#include "boxstore/box_value.h"
#include "boxstore/ledra_error.h"
#include "boxstore/ledra_impl.h"

namespace qo {

QList<BoxValue> LedraListImpl::values(const LedraImpl *engine) const {
    const LedraImpl &ledra = engine ? *engine : Ledra();
    const BoxPtr box = ledra.getBoxWithoutCheckInternal(m_boxName);
    if (!box) {
        throw LedraError(QStringLiteral("To use this list, you have to open the box \"%1\" first.").arg(m_boxName));
    }
    for (const BoxKey &key : m_keys) {
        // Absent keys are skipped; nothing stored can be the target of a reference.
        if (box->containsKey(key)) {
            throw LedraError(QStringLiteral("The list refers to the entry \"%1\" of box \"%2\", which cannot be a "
                                            "list element.")
                                 .arg(key.displayText(), m_boxName));
        }
    }
    return {};
}

qsizetype LedraListImpl::length(const LedraImpl *engine) const { return values(engine).size(); }

}  // namespace qo
