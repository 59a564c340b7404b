#include "boxstore/box_key.h"

#include "boxstore/utf8.h"

namespace qo {

const QString &BoxKey::toString() const {
    static const QString kEmpty;
    return isString() ? std::get<QString>(m_key) : kEmpty;
}

bool BoxKey::isStorable() const {
    if (isInt()) return toInt() >= 0 && toInt() <= 0xFFFFFFFFLL;
    return utf8::encodedLength(toString()) <= 255;
}

int BoxKey::compare(const BoxKey &a, const BoxKey &b) {
    if (a.isInt()) {
        if (!b.isInt()) return -1;
        const qint64 x = a.toInt(), y = b.toInt();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    if (b.isInt()) return 1;
    // QString compares UTF-16 code units numerically, a proper prefix first.
    return QString::compare(a.toString(), b.toString(), Qt::CaseSensitive);
}

}  // namespace qo
