#pragma once

#include "boxstore/box_impl.h"
#include "models/records/journal_entry.h"
#include "models/records/note.h"

#include <QDate>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace QCoro {
template <typename T>
class Task;
}

namespace qo {

class Clock;

// Which journal entries a listing covers: one connection's, the ones without a connection, or all.
class JournalScope {
public:
    static JournalScope all() { return JournalScope(true, std::nullopt); }
    // None: the entries without a connection.
    static JournalScope connection(const std::optional<QString> &id) { return JournalScope(false, id); }
    bool isAll() const { return m_all; }
    const std::optional<QString> &connectionId() const { return m_id; }

private:
    JournalScope(bool all, std::optional<QString> id) : m_all(all), m_id(std::move(id)) {}
    bool m_all;
    std::optional<QString> m_id;
};

// The notes and the activity journal. revision() rises by one after every change made through the
// store (revisionChanged); the notes and journal screens rebuild on it.
class NotesStore : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual int revision() const = 0;

    // Pinned notes first, then the latest change first.
    virtual QList<Note> notes() const = 0;
    // The notes of a connection (none: the loose notes), in the order of notes().
    virtual QList<Note> notesFor(const std::optional<QString> &connectionId) const = 0;
    // None when there is no readable note under the id.
    virtual std::optional<Note> noteById(const QString &id) const = 0;
    virtual QCoro::Task<void> saveNote(Note note) = 0;
    virtual QCoro::Task<void> deleteNote(QString id) = 0;
    // Flips the checklist line at that line index; saves only when the body changed.
    virtual QCoro::Task<void> toggleCheckbox(QString id, int lineIndex) = 0;
    virtual QCoro::Task<void> appendToNote(QString id, QString text, bool asChecklist) = 0;
    // Detaches the notes of a connection that is being deleted, keeping its name in their titles.
    virtual QCoro::Task<void> orphanNotesOf(QString connectionId, QString connectionName) = 0;

    // Readable entries of the scope whose kind's group is in the set, newest first.
    virtual QList<JournalEntry> journal(const JournalScope &scope, JournalGroupSet groups) const = 0;
    // A day at a time, for screens that page through a long journal (days are local calendar days):
    // the newest day before `before` (without it: the newest day) with entries of the scope and
    // groups, none when there is no such day; and the entries of one day, newest first.
    virtual std::optional<QDate> journalDayBefore(const JournalScope &scope, JournalGroupSet groups,
                                                  std::optional<QDate> before) const;
    virtual QList<JournalEntry> journalOfDay(const JournalScope &scope, JournalGroupSet groups, QDate day) const;
    // Stores an entry and keeps its connection within the cap.
    virtual QCoro::Task<void> addJournal(JournalEntry entry) = 0;
    // Deletes the entries of that connection (none: the entries without a connection).
    virtual QCoro::Task<void> clearJournal(std::optional<QString> connectionId) = 0;
    // Replaces every note and journal entry (backup and sync). A failure leaves both as they were.
    virtual QCoro::Task<void> replaceAll(QList<JournalEntry> journal, QList<Note> notes) = 0;

Q_SIGNALS:
    void revisionChanged(int revision);
};

// The notes store on the boxes "notes" and "journal". It keeps an index of the journal (id, time,
// kind, connection) so that adding an entry, pruning and listing never decode the whole box; every
// write to the journal box goes through the store.
class LedraNotesStore : public NotesStore {
    Q_OBJECT
public:
    // Entries kept per connection id; the entries without a connection count as one more.
    static constexpr int kJournalCapPerConnection = 5000;

    LedraNotesStore(BoxPtr notesBox, BoxPtr journalBox, Clock &clock, QObject *parent = nullptr);
    ~LedraNotesStore() override;

    int revision() const override { return m_revision; }
    QList<Note> notes() const override;
    QList<Note> notesFor(const std::optional<QString> &connectionId) const override;
    std::optional<Note> noteById(const QString &id) const override;
    QCoro::Task<void> saveNote(Note note) override;
    QCoro::Task<void> deleteNote(QString id) override;
    QCoro::Task<void> toggleCheckbox(QString id, int lineIndex) override;
    QCoro::Task<void> appendToNote(QString id, QString text, bool asChecklist) override;
    QCoro::Task<void> orphanNotesOf(QString connectionId, QString connectionName) override;

    QList<JournalEntry> journal(const JournalScope &scope, JournalGroupSet groups) const override;
    // Found through the index: only the entries of the day are decoded.
    std::optional<QDate> journalDayBefore(const JournalScope &scope, JournalGroupSet groups,
                                          std::optional<QDate> before) const override;
    QList<JournalEntry> journalOfDay(const JournalScope &scope, JournalGroupSet groups, QDate day) const override;
    QCoro::Task<void> addJournal(JournalEntry entry) override;
    QCoro::Task<void> clearJournal(std::optional<QString> connectionId) override;
    QCoro::Task<void> replaceAll(QList<JournalEntry> journal, QList<Note> notes) override;

    // The number of readable journal entries of a connection (none: without a connection).
    int journalCount(const std::optional<QString> &connectionId) const;
    // Re-reads both boxes after someone else restored their contents, and raises the revision.
    void reload();
    // Builds the journal index now rather than at its first use (start-up does it after the first
    // frame).
    void prepareJournalIndex() { ensureIndex(); }

    // A store made without its journal box (it opens later): reads show no entries until the box is
    // attached, and writes first await the opener, which attaches it.
    void setJournalOpener(std::function<QCoro::Task<void>()> opener) { m_openJournal = std::move(opener); }
    // Takes the journal box, indexes it and raises the revision, so that screens read it anew.
    void attachJournal(BoxPtr journalBox);
    bool hasJournal() const { return m_journalBox != nullptr; }

Q_SIGNALS:
    // The journal's opening is over, whether the box could be opened or not.
    void journalOpeningSettled();

private:
    // Each indexed entry has a slot; the ordered sets hold (time in µs, slot), oldest first, so that
    // ordering compares integers only.
    using TimeKey = std::pair<qint64, quint32>;
    struct Slot {
        BoxKey key;
        qint64 atUs = 0;
        JournalKind kind = JournalKind::manual;
        std::optional<QString> connectionId;
    };
    struct ConnectionIndex {
        std::set<TimeKey> all;
        std::set<TimeKey> typed;  // commandTyped entries, which give way first
    };

    void bumpRevision();
    void ensureIndex() const;
    void rebuildIndex();
    void indexEntry(const BoxKey &key, qint64 atUs, JournalKind kind, const std::optional<QString> &connectionId);
    void unindexEntry(const BoxKey &key);
    // Adds the slot's time key to the time order and to its connection's sets.
    void linkSlot(const TimeKey &tk);
    QCoro::Task<void> prune(std::optional<QString> connectionId);
    // Awaits a journal write whose change the index already shows.
    QCoro::Task<void> followedByIndex(QCoro::Task<void> write);
    std::optional<JournalEntry> decodeEntry(const BoxKey &key) const;
    // The time order of the scope's entries; null when the scope has none.
    const std::set<TimeKey> *orderOf(const JournalScope &scope) const;

    // Awaits the journal box when it is not attached yet; fails when it cannot be opened.
    QCoro::Task<void> needJournal();

    BoxPtr m_notesBox;
    BoxPtr m_journalBox;
    std::function<QCoro::Task<void>()> m_openJournal;
    Clock &m_clock;
    int m_revision = 0;
    bool m_indexReady = false;
    std::vector<Slot> m_slots;
    std::vector<quint32> m_freeSlots;
    QHash<BoxKey, quint32> m_slotOf;
    std::set<TimeKey> m_byTime;
    std::map<std::optional<QString>, ConnectionIndex> m_byConnection;
};

}  // namespace qo
