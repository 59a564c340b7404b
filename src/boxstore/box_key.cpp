#include "boxstore/box_key.h"

#include "boxstore/utf8.h"

#include <algorithm>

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
    // UTF-16 code units by value, a proper prefix first. (Keys mostly differ within their first
    // units: a plain loop beats QString::compare's general path.)
    const QString &x = std::get<QString>(a.m_key);
    const QString &y = std::get<QString>(b.m_key);
    const char16_t *p = QStringView(x).utf16();
    const char16_t *q = QStringView(y).utf16();
    const qsizetype n = std::min(x.size(), y.size());
    for (qsizetype i = 0; i < n; ++i) {
        if (p[i] != q[i]) return p[i] < q[i] ? -1 : 1;
    }
    return x.size() < y.size() ? -1 : (x.size() > y.size() ? 1 : 0);
}

}  // namespace qo
