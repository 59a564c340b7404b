#pragma once

#include "boxstore/box_key.h"
#include "boxstore/box_value.h"

#include <qcoro/qcorotask.h>
#include <QList>
#include <QString>

#include <memory>
#include <utility>

namespace qo {

class Keystore;
class LedraImpl;
class StorageBackendVm;

// The key-value pairs of one write, in order. (g++ 12 cannot compile a braced list inside a
// co_await expression: build the entries in a variable first.)
using BoxEntries = QList<std::pair<BoxKey, BoxValue>>;

// One open box. Reads are answered from memory and never wait. A write changes memory at once,
// inside the call; its append to the box file completes later, in call order, and the returned task
// finishes then (it need not be awaited: the write goes on either way). A failed append undoes the
// write in memory and fails the task. Use a box from the thread that opened it.
class BoxImpl : public std::enable_shared_from_this<BoxImpl> {
public:
    // Boxes are made by LedraImpl::openBox.
    BoxImpl(QString name, LedraImpl *engine, std::shared_ptr<StorageBackendVm> backend,
            std::unique_ptr<Keystore> keystore);
    ~BoxImpl();
    BoxImpl(const BoxImpl &) = delete;
    BoxImpl &operator=(const BoxImpl &) = delete;

    // The lower-cased name; the box file is NAME.ledra.
    const QString &name() const { return m_name; }
    bool isOpen() const { return m_open; }

    // The value under the key, or null when there is none (a stored null also gives null).
    BoxValue get(const BoxKey &key) const;
    BoxValue get(const BoxKey &key, const BoxValue &defaultValue) const;
    // Whether a live entry exists for the key (also when its value is null).
    bool containsKey(const BoxKey &key) const;
    // Keys and values in key order (integers first, then texts by UTF-16 code units).
    QList<BoxKey> keys() const;
    QList<BoxValue> values() const;
    qsizetype length() const;
    bool isEmpty() const { return length() == 0; }
    bool isNotEmpty() const { return length() > 0; }

    QCoro::Task<void> put(BoxKey key, BoxValue value);
    // One value frame per entry, written with one file write.
    QCoro::Task<void> putAll(BoxEntries entries);
    QCoro::Task<void> deleteKey(BoxKey key);
    // One deletion frame per key that has a live entry; absent keys are skipped.
    QCoro::Task<void> deleteAll(QList<BoxKey> keys);
    // Empties the box file, then memory; gives the number of entries removed. Reads see the old
    // entries until the file is empty; writes made after the call are kept.
    QCoro::Task<int> clear();
    // Rewrites the box file with only the live entries.
    QCoro::Task<void> compact();
    // Closes the files (after every pending write) and releases the lock. Boxes normally stay open
    // until the program ends.
    QCoro::Task<void> close();

    // Whether no file work of this box is queued or running.
    bool isIdle() const;
    // How many entries writes have superseded since the box was opened, compacted or cleared.
    int deletedEntries() const;
    // The in-memory entries, for the engine and its tests.
    Keystore &keystore() { return *m_keystore; }

private:
    void checkOpen() const;
    QCoro::Task<void> writeFrames(BoxEntries values, QList<BoxKey> deletions);
    QCoro::Task<void> performCompactionIfNeeded();

    QString m_name;
    LedraImpl *m_engine;
    std::shared_ptr<StorageBackendVm> m_backend;
    std::unique_ptr<Keystore> m_keystore;
    bool m_open = true;
};

using BoxPtr = std::shared_ptr<BoxImpl>;

}  // namespace qo
