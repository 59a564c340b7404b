#pragma once

#include "boxstore/box_key.h"

#include <QList>
#include <QString>

namespace qo {

class BoxValue;
class LedraImpl;

// A stored list of keys of another box. The program never makes one, but an old box file may hold
// one. Its elements are looked up in the open box of that name at each access: the access fails
// while that box is not open or when one of the keys exists there (nothing can be a reference
// target), so a usable reference list reads as empty. It cannot be changed.
class LedraListImpl {
public:
    LedraListImpl(QString boxName, QList<BoxKey> keys) : m_boxName(std::move(boxName)), m_keys(std::move(keys)) {}

    const QString &boxName() const { return m_boxName; }
    const QList<BoxKey> &keys() const { return m_keys; }

    // The resolved elements and their count, looked up in `engine` (the global one by default).
    QList<BoxValue> values(const LedraImpl *engine = nullptr) const;
    qsizetype length(const LedraImpl *engine = nullptr) const;

    friend bool operator==(const LedraListImpl &a, const LedraListImpl &b) {
        return a.m_boxName == b.m_boxName && a.m_keys == b.m_keys;
    }

private:
    QString m_boxName;
    QList<BoxKey> m_keys;
};

}  // namespace qo
