#pragma once

#include "boxstore/box_impl.h"

#include <QList>

namespace QCoro {
template <typename T>
class Task;
}

namespace qo {

// The records as box entries, each under its id.
template <typename R>
BoxEntries entriesOf(const QList<R> &records) {
    BoxEntries out;
    for (const R &r : records) out.append({BoxKey(r.id), r.toMap()});
    return out;
}

// Empties the box, then writes the entries.
QCoro::Task<void> replaceBox(BoxImpl &box, BoxEntries entries);

// The entries of a box at one moment, kept so that a failed replacement can put them back.
struct BoxContents {
    BoxPtr box;
    BoxEntries entries;

    static BoxContents of(const BoxPtr &box);
};

// Empties each box and writes its kept entries back. A box whose restore fails is logged and
// skipped, so that every other box still gets its entries back.
QCoro::Task<void> restoreAll(QList<BoxContents> contents);

}  // namespace qo
