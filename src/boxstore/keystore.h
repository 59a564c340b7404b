#pragma once

#include "boxstore/box_key.h"
#include "boxstore/frame.h"
#include "boxstore/indexable_skip_list.h"

#include <QHash>
#include <QList>
#include <QSet>

#include <deque>
#include <optional>

namespace qo {

// One write batch applied to memory whose append to the file has not completed yet.
struct KeyTransaction {
    // Keys the batch wrote as values, in batch order.
    QList<BoxKey> added;
    // Whether the batch wrote the key as a value. (The set is built only when an undo asks: most
    // batches reach the file before anything looks.)
    bool wrote(const BoxKey &key) const;
    // Key -> the frame the batch replaced or removed (the oldest one, when the batch wrote a key twice).
    QHash<BoxKey, FramePtr> deleted;

private:
    mutable std::optional<QSet<BoxKey>> m_addedSet;
};

// The live entries of one box in key order, the write batches still waiting for their append (so
// a failed append can be undone without disturbing later batches), and the count of superseded
// entries that drives compaction.
class Keystore {
public:
    // Puts a frame in (a deletion frame removes its key) and returns the frame it superseded; each
    // superseded entry counts toward compaction.
    FramePtr insert(FramePtr frame);
    // Loads the frames of a whole file (their nodes made ahead, on decoding threads), in file
    // order; each superseded entry counts toward compaction.
    void load(std::vector<IndexableSkipList::LoadItem> items) { m_deletedEntries += m_entries.load(std::move(items)); }

    // Applies a batch to memory at once. Returns false (and queues nothing) when it changed nothing.
    bool beginTransaction(const QList<FramePtr> &frames);
    // The oldest pending batch reached the file.
    void commitTransaction();
    // The oldest pending batch failed: undo it, leaving later pending batches as they expect.
    void cancelTransaction();
    qsizetype pendingTransactions() const { return static_cast<qsizetype>(m_transactions.size()); }

    // The live frame of the key, or null.
    const Frame *get(const BoxKey &key) const;
    bool containsKey(const BoxKey &key) const { return m_entries.find(key) != nullptr; }
    QList<FramePtr> frames() const;
    QList<BoxKey> getKeys() const;
    QList<BoxValue> getValues() const;
    qsizetype length() const { return m_entries.length(); }

    int deletedEntries() const { return m_deletedEntries; }
    void resetDeletedEntries() { m_deletedEntries = 0; }

    // Removes every entry; returns how many there were.
    int clear();
    // The write sequence the next batch gets.
    quint64 nextSequence() const { return m_nextSequence; }
    // Removes the entries written before `sequence` (by the file or by batches begun before a
    // clear); entries of later batches stay, and undoing them no longer brings back what the clear
    // removed. Returns the number of entries removed.
    int clearBefore(quint64 sequence);
    // Frames that pending batches superseded: a compaction keeps them in the new file, so that
    // undoing such a batch restores a frame that is really there.
    QList<FramePtr> framesSupersededByPendingBatches() const;

private:
    IndexableSkipList m_entries;
    std::deque<KeyTransaction> m_transactions;
    int m_deletedEntries = 0;
    quint64 m_nextSequence = 1;
};

}  // namespace qo
