#include "services/storage/notes_store.h"

#include "core/clock.h"
#include "services/storage/box_contents.h"
#include "utils/notes/note_checklist.h"

#include <QCoroTask>

#include <QDateTime>
#include <QSet>

#include <algorithm>
#include <stdexcept>

namespace qo {

using namespace Qt::StringLiterals;

namespace {

bool pinnedThenUpdated(const Note &a, const Note &b) {
    if (a.pinned != b.pinned) return a.pinned;
    return a.updatedAt > b.updatedAt;
}

std::optional<Note> decodeNote(const BoxValue &value) {
    if (!value.isMap()) return std::nullopt;
    try {
        return Note::fromMap(value.toMap());
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

}  // namespace

namespace {

// Local calendar days and the journal's times (µs since the epoch).
qint64 dayStartUs(QDate day) { return QDateTime(day, QTime(0, 0)).toMSecsSinceEpoch() * 1000; }
QDate localDayOf(qint64 atUs) {
    return QDateTime::fromMSecsSinceEpoch(atUs / 1000, Qt::UTC).toLocalTime().date();
}
QDate localDayOf(const DateTime &at) { return localDayOf(at.microsecondsSinceEpoch()); }

}  // namespace

std::optional<QDate> NotesStore::journalDayBefore(const JournalScope &scope, JournalGroupSet groups,
                                                  std::optional<QDate> before) const {
    for (const JournalEntry &e : journal(scope, groups)) {
        const QDate day = localDayOf(e.at);
        if (!before || day < *before) return day;
    }
    return std::nullopt;
}

QList<JournalEntry> NotesStore::journalOfDay(const JournalScope &scope, JournalGroupSet groups, QDate day) const {
    QList<JournalEntry> out = journal(scope, groups);
    out.removeIf([&](const JournalEntry &e) { return localDayOf(e.at) != day; });
    return out;
}

LedraNotesStore::LedraNotesStore(BoxPtr notesBox, BoxPtr journalBox, Clock &clock, QObject *parent)
    : NotesStore(parent), m_notesBox(std::move(notesBox)), m_journalBox(std::move(journalBox)), m_clock(clock) {
    // The journal index is built at its first use: reading a large journal costs more than the
    // rest of start-up, and the first screens only need the notes.
}

void LedraNotesStore::ensureIndex() const {
    // The store itself is never const; only the lazily built index changes here.
    if (!m_indexReady) const_cast<LedraNotesStore *>(this)->rebuildIndex();
}

LedraNotesStore::~LedraNotesStore() = default;

void LedraNotesStore::bumpRevision() {
    ++m_revision;
    Q_EMIT revisionChanged(m_revision);
}

// --- notes

QList<Note> LedraNotesStore::notes() const {
    QList<Note> out;
    for (const BoxValue &value : m_notesBox->values()) {
        if (auto note = decodeNote(value)) out.append(std::move(*note));
    }
    std::stable_sort(out.begin(), out.end(), pinnedThenUpdated);
    return out;
}

QList<Note> LedraNotesStore::notesFor(const std::optional<QString> &connectionId) const {
    QList<Note> out = notes();
    out.removeIf([&](const Note &n) { return n.connectionId != connectionId; });
    return out;
}

std::optional<Note> LedraNotesStore::noteById(const QString &id) const {
    if (!m_notesBox->containsKey(id)) return std::nullopt;
    return decodeNote(m_notesBox->get(id));
}

QCoro::Task<void> LedraNotesStore::saveNote(Note note) {
    co_await m_notesBox->put(note.id, note.toMap());
    bumpRevision();
}

QCoro::Task<void> LedraNotesStore::deleteNote(QString id) {
    co_await m_notesBox->deleteKey(id);
    bumpRevision();
}

QCoro::Task<void> LedraNotesStore::toggleCheckbox(QString id, int lineIndex) {
    std::optional<Note> note = noteById(id);
    if (!note) co_return;
    const QString body = toggleChecklistLine(note->body, lineIndex);
    if (body == note->body) co_return;
    note->body = body;
    note->updatedAt = m_clock.nowUtc();
    co_await saveNote(*note);
}

QCoro::Task<void> LedraNotesStore::appendToNote(QString id, QString text, bool asChecklist) {
    std::optional<Note> note = noteById(id);
    if (!note) co_return;
    note->body = appendToBody(note->body, text, asChecklist);
    note->updatedAt = m_clock.nowUtc();
    co_await saveNote(*note);
}

QCoro::Task<void> LedraNotesStore::orphanNotesOf(QString connectionId, QString connectionName) {
    const QString prefix = connectionName + u" \u2014 "_s;
    for (Note note : notesFor(connectionId)) {
        note.connectionId.reset();
        if (note.title.trimmed().isEmpty()) {
            note.title = connectionName;
        } else if (!note.title.startsWith(prefix)) {
            note.title = prefix + note.title;
        }
        co_await saveNote(note);
    }
}

// --- journal index

void LedraNotesStore::indexEntry(const BoxKey &key, qint64 atUs, JournalKind kind,
                                 const std::optional<QString> &connectionId) {
    unindexEntry(key);
    quint32 slot;
    if (!m_freeSlots.empty()) {
        slot = m_freeSlots.back();
        m_freeSlots.pop_back();
    } else {
        slot = static_cast<quint32>(m_slots.size());
        m_slots.emplace_back();
    }
    m_slots[slot] = Slot{key, atUs, kind, connectionId};
    m_slotOf.insert(key, slot);
    linkSlot({atUs, slot});
}

void LedraNotesStore::linkSlot(const TimeKey &tk) {
    const Slot &slot = m_slots[tk.second];
    m_byTime.insert(m_byTime.end(), tk);
    ConnectionIndex &ci = m_byConnection[slot.connectionId];
    ci.all.insert(ci.all.end(), tk);
    if (slot.kind == JournalKind::commandTyped) ci.typed.insert(ci.typed.end(), tk);
}

void LedraNotesStore::unindexEntry(const BoxKey &key) {
    const auto it = m_slotOf.constFind(key);
    if (it == m_slotOf.constEnd()) return;
    const quint32 slot = *it;
    Slot &s = m_slots[slot];
    const TimeKey tk{s.atUs, slot};
    m_byTime.erase(tk);
    const auto ci = m_byConnection.find(s.connectionId);
    if (ci != m_byConnection.end()) {
        ci->second.all.erase(tk);
        ci->second.typed.erase(tk);
        if (ci->second.all.empty()) m_byConnection.erase(ci);
    }
    s = Slot();
    m_freeSlots.push_back(slot);
    m_slotOf.erase(it);
}

void LedraNotesStore::rebuildIndex() {
    m_indexReady = true;
    m_slots.clear();
    m_freeSlots.clear();
    m_slotOf.clear();
    m_byTime.clear();
    m_byConnection.clear();
    if (!m_journalBox) {
        // Not open yet: no entries to show, and the index is built once the box is attached.
        m_indexReady = false;
        return;
    }
    const QList<BoxKey> keys = m_journalBox->keys();
    const QList<BoxValue> values = m_journalBox->values();
    m_slots.reserve(static_cast<size_t>(keys.size()));
    m_slotOf.reserve(keys.size());
    for (qsizetype i = 0; i < keys.size() && i < values.size(); ++i) {
        if (!values[i].isMap()) continue;
        // Only what the index needs is read; "id" decides whether the entry is readable at all.
        const BoxMap &map = values[i].toMap();
        const BoxValue *id = rec::find(map, u"id");
        if (!id || !id->isString()) continue;
        const DateTime at = rec::dateOrNowUtc(map, u"at");
        const JournalKind kind =
            enumFromName<JournalKind>(rec::textIfText(map, u"kind").value_or(QString())).value_or(JournalKind::manual);
        m_slotOf.insert(keys[i], static_cast<quint32>(m_slots.size()));
        m_slots.push_back(Slot{keys[i], at.microsecondsSinceEpoch(), kind, rec::textIfText(map, u"connectionId")});
    }
    // Filled in time order, every insertion lands at the end of its set.
    std::vector<TimeKey> order;
    order.reserve(m_slots.size());
    for (quint32 slot = 0; slot < m_slots.size(); ++slot) order.emplace_back(m_slots[slot].atUs, slot);
    std::sort(order.begin(), order.end());
    for (const TimeKey &tk : order) linkSlot(tk);
}

void LedraNotesStore::attachJournal(BoxPtr journalBox) {
    m_journalBox = std::move(journalBox);
    rebuildIndex();
    bumpRevision();
}

QCoro::Task<void> LedraNotesStore::needJournal() {
    if (m_journalBox) co_return;
    if (!m_openJournal) throw std::runtime_error("the journal box is not open");
    co_await m_openJournal();
    if (!m_journalBox) throw std::runtime_error("the journal box could not be opened");
}

void LedraNotesStore::reload() {
    rebuildIndex();
    bumpRevision();
}

int LedraNotesStore::journalCount(const std::optional<QString> &connectionId) const {
    ensureIndex();
    const auto it = m_byConnection.find(connectionId);
    return it == m_byConnection.end() ? 0 : static_cast<int>(it->second.all.size());
}

QCoro::Task<void> LedraNotesStore::followedByIndex(QCoro::Task<void> write) {
    std::exception_ptr error;
    try {
        co_await std::move(write);
    } catch (...) {
        error = std::current_exception();
    }
    if (error) {
        // The box undid the write in memory: make the index match it again.
        rebuildIndex();
        std::rethrow_exception(error);
    }
}

std::optional<JournalEntry> LedraNotesStore::decodeEntry(const BoxKey &key) const {
    const BoxValue value = m_journalBox->get(key);
    if (!value.isMap()) return std::nullopt;
    try {
        return JournalEntry::fromMap(value.toMap());
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

QList<JournalEntry> LedraNotesStore::journal(const JournalScope &scope, JournalGroupSet groups) const {
    ensureIndex();
    const std::set<TimeKey> *order = &m_byTime;
    if (!scope.isAll()) {
        const auto it = m_byConnection.find(scope.connectionId());
        if (it == m_byConnection.end()) return {};
        order = &it->second.all;
    }
    QList<JournalEntry> out;
    for (auto it = order->rbegin(); it != order->rend(); ++it) {
        const Slot &slot = m_slots[it->second];
        if (!groups.contains(journalGroupOf(slot.kind))) continue;
        if (auto entry = decodeEntry(slot.key)) out.append(std::move(*entry));
    }
    return out;
}

const std::set<LedraNotesStore::TimeKey> *LedraNotesStore::orderOf(const JournalScope &scope) const {
    ensureIndex();
    if (scope.isAll()) return &m_byTime;
    const auto it = m_byConnection.find(scope.connectionId());
    return it == m_byConnection.end() ? nullptr : &it->second.all;
}

std::optional<QDate> LedraNotesStore::journalDayBefore(const JournalScope &scope, JournalGroupSet groups,
                                                       std::optional<QDate> before) const {
    const std::set<TimeKey> *order = orderOf(scope);
    if (!order) return std::nullopt;
    // Newest first from the start of `before`, skipping kinds outside the groups.
    auto it = before ? order->lower_bound({dayStartUs(*before), 0}) : order->end();
    while (it != order->begin()) {
        --it;
        const Slot &slot = m_slots[it->second];
        if (groups.contains(journalGroupOf(slot.kind)) && decodeEntry(slot.key)) return localDayOf(slot.atUs);
    }
    return std::nullopt;
}

QList<JournalEntry> LedraNotesStore::journalOfDay(const JournalScope &scope, JournalGroupSet groups, QDate day) const {
    const std::set<TimeKey> *order = orderOf(scope);
    if (!order) return {};
    const auto first = order->lower_bound({dayStartUs(day), 0});
    auto it = order->lower_bound({dayStartUs(day.addDays(1)), 0});
    QList<JournalEntry> out;
    while (it != first) {
        --it;
        const Slot &slot = m_slots[it->second];
        if (!groups.contains(journalGroupOf(slot.kind))) continue;
        if (auto entry = decodeEntry(slot.key)) out.append(std::move(*entry));
    }
    return out;
}

QCoro::Task<void> LedraNotesStore::addJournal(JournalEntry entry) {
    co_await needJournal();
    // Built before the box changes, so the new entry is indexed exactly once.
    ensureIndex();
    const BoxKey key(entry.id);
    // The box changes memory inside the call; the index follows at once and is rebuilt if the
    // append fails and the box undoes the write.
    auto written = m_journalBox->put(key, entry.toMap());
    indexEntry(key, entry.at.microsecondsSinceEpoch(), entry.kind, entry.connectionId);
    co_await followedByIndex(std::move(written));
    co_await prune(entry.connectionId);
    bumpRevision();
}

QCoro::Task<void> LedraNotesStore::prune(std::optional<QString> connectionId) {
    ensureIndex();
    const auto it = m_byConnection.find(connectionId);
    if (it == m_byConnection.end()) co_return;
    const auto excess = static_cast<qsizetype>(it->second.all.size()) - kJournalCapPerConnection;
    if (excess <= 0) co_return;
    // Typed commands give way first, oldest first; then the oldest entries of any kind.
    QList<BoxKey> victims;
    QSet<BoxKey> chosen;
    for (const TimeKey &tk : it->second.typed) {
        if (victims.size() >= excess) break;
        victims.append(m_slots[tk.second].key);
        chosen.insert(victims.last());
    }
    for (const TimeKey &tk : it->second.all) {
        if (victims.size() >= excess) break;
        if (!chosen.contains(m_slots[tk.second].key)) victims.append(m_slots[tk.second].key);
    }
    auto deleted = m_journalBox->deleteAll(victims);
    for (const BoxKey &key : victims) unindexEntry(key);
    co_await followedByIndex(std::move(deleted));
}

QCoro::Task<void> LedraNotesStore::clearJournal(std::optional<QString> connectionId) {
    co_await needJournal();
    ensureIndex();
    QList<BoxKey> keys;
    if (const auto it = m_byConnection.find(connectionId); it != m_byConnection.end()) {
        for (const TimeKey &tk : it->second.all) keys.append(m_slots[tk.second].key);
    }
    auto deleted = m_journalBox->deleteAll(keys);
    for (const BoxKey &key : keys) unindexEntry(key);
    co_await followedByIndex(std::move(deleted));
    bumpRevision();
}

QCoro::Task<void> LedraNotesStore::replaceAll(QList<JournalEntry> journal, QList<Note> notes) {
    co_await needJournal();
    // Keep what was there so that a failed write puts both boxes back as they were.
    const BoxContents oldNotes = BoxContents::of(m_notesBox);
    const BoxContents oldJournal = BoxContents::of(m_journalBox);
    std::exception_ptr error;
    try {
        co_await replaceBox(*m_notesBox, entriesOf(notes));
        co_await replaceBox(*m_journalBox, entriesOf(journal));
        rebuildIndex();
        QList<std::optional<QString>> connections;
        for (const auto &[id, index] : m_byConnection) connections.append(id);
        for (const auto &id : connections) co_await prune(id);
    } catch (...) {
        error = std::current_exception();
    }
    if (error) {
        // (g++ 12 cannot compile a braced list inside co_await.)
        QList<BoxContents> previous = {oldNotes, oldJournal};
        co_await restoreAll(previous);
        rebuildIndex();
        std::rethrow_exception(error);
    }
    bumpRevision();
}

}  // namespace qo
