#pragma once

// Saved data for start-up benchmarks, written straight through the box store.

#include "boxstore/box_impl.h"
#include "services/storage/journal_recorder.h"

#include <QString>

namespace qo::bench {

// A journal entry of connection "conn-<connection>"; every third one a typed command.
JournalEntry makeJournalEntry(int connection, int i, qint64 atMs);
// Fills the journal box with `perConnection` entries for each of `connections` connections.
void seedJournal(const BoxPtr &journal, int connections, int perConnection);

// A Documents folder as a heavy user has it: 500 connections, 100 keys, 100,000 journal entries
// over 20 connections, and the one-shot migrations already done.
void seedLargeDocuments(const QString &dir);

}  // namespace qo::bench
