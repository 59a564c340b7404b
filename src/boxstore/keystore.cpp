#include "boxstore/keystore.h"

namespace qo {

bool KeyTransaction::wrote(const BoxKey &key) const {
    if (!m_addedSet) m_addedSet.emplace(added.cbegin(), added.cend());
    return m_addedSet->contains(key);
}

FramePtr Keystore::insert(FramePtr frame) {
    const BoxKey key = frame->key;
    FramePtr superseded = frame->deleted ? m_entries.remove(key) : m_entries.insert(key, std::move(frame));
    if (superseded) ++m_deletedEntries;
    return superseded;
}

bool Keystore::beginTransaction(const QList<FramePtr> &frames) {
    KeyTransaction transaction;
    const quint64 sequence = m_nextSequence++;
    for (const FramePtr &frame : frames) {
        frame->sequence = sequence;
        if (!frame->deleted) {
            transaction.added.append(frame->key);
        }
        FramePtr superseded = insert(frame);
        // A key written twice in one batch: its undo must restore what was there before the batch.
        if (superseded && !transaction.deleted.contains(frame->key)) {
            transaction.deleted.insert(frame->key, std::move(superseded));
        }
    }
    if (transaction.added.isEmpty() && transaction.deleted.isEmpty()) return false;
    m_transactions.push_back(std::move(transaction));
    return true;
}

void Keystore::commitTransaction() {
    if (!m_transactions.empty()) m_transactions.pop_front();
}

void Keystore::cancelTransaction() {
    if (m_transactions.empty()) return;
    KeyTransaction undone = std::move(m_transactions.front());
    m_transactions.pop_front();

    for (auto it = undone.deleted.cbegin(); it != undone.deleted.cend(); ++it) {
        const BoxKey &key = it.key();
        bool handedOver = false;
        for (KeyTransaction &later : m_transactions) {
            if (later.deleted.contains(key) || later.wrote(key)) {
                // The later batch now stands on the old frame: its own undo restores it.
                later.deleted.insert(key, it.value());
                handedOver = true;
                break;
            }
        }
        if (!handedOver) m_entries.insert(key, it.value());
    }

    QSet<BoxKey> done;
    for (const BoxKey &key : undone.added) {
        if (done.contains(key)) continue;
        done.insert(key);
        const bool override = undone.deleted.contains(key);
        bool stillWritten = false;
        for (KeyTransaction &later : m_transactions) {
            if (later.deleted.contains(key)) {
                if (!override) later.deleted.remove(key);
                stillWritten = true;
                break;
            }
            if (later.wrote(key)) {
                stillWritten = true;
                break;
            }
        }
        if (!stillWritten && !override) m_entries.remove(key);
    }
}

const Frame *Keystore::get(const BoxKey &key) const {
    const FramePtr *frame = m_entries.find(key);
    return frame ? frame->get() : nullptr;
}

QList<FramePtr> Keystore::frames() const {
    QList<FramePtr> out;
    out.reserve(m_entries.length());
    for (const FramePtr &frame : m_entries) out.append(frame);
    return out;
}

QList<BoxKey> Keystore::getKeys() const {
    QList<BoxKey> out;
    out.reserve(m_entries.length());
    for (const FramePtr &frame : m_entries) out.append(frame->key);
    return out;
}

QList<BoxValue> Keystore::getValues() const {
    QList<BoxValue> out;
    out.reserve(m_entries.length());
    for (const FramePtr &frame : m_entries) out.append(frame->value);
    return out;
}

int Keystore::clear() {
    const int count = static_cast<int>(m_entries.length());
    m_entries.clear();
    m_deletedEntries = 0;
    return count;
}

int Keystore::clearBefore(quint64 sequence) {
    QList<BoxKey> stale;
    for (const FramePtr &frame : m_entries) {
        if (frame->sequence < sequence) stale.append(frame->key);
    }
    for (const BoxKey &key : stale) m_entries.remove(key);
    for (KeyTransaction &transaction : m_transactions) {
        for (auto it = transaction.deleted.begin(); it != transaction.deleted.end();) {
            it = it.value()->sequence < sequence ? transaction.deleted.erase(it) : std::next(it);
        }
    }
    m_deletedEntries = 0;
    return static_cast<int>(stale.size());
}

QList<FramePtr> Keystore::framesSupersededByPendingBatches() const {
    QList<FramePtr> out;
    for (const KeyTransaction &transaction : m_transactions) {
        for (const FramePtr &frame : transaction.deleted) out.append(frame);
    }
    return out;
}

}  // namespace qo
