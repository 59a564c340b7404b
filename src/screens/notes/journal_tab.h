#pragma once

// The activity journal as a tab: filter chips per group, a day-by-day list of entries (newest
// first, headed "Today", "Yesterday" or the long local date), and a composer for manual entries.
// The notes screen shows it for every connection (global); the notes panel beside a terminal shows
// it for one connection, where it also offers "All connections" and clearing that connection's
// journal. It lists what the notes store holds and rebuilds on the store's revision.
//
//   new JournalTab(app, JournalScope::all());                    // every connection
//   new JournalTab(app, JournalScope::connection(connectionId)); // one connection
//
// The label functions below name kinds, groups and meta values for this tab and for the settings'
// journal switches.

#include "models/records/journal_entry.h"
#include "services/storage/notes_store.h"

#include <QDate>
#include <QLocale>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <optional>

class QCheckBox;
class QLineEdit;
class QToolButton;
class QVBoxLayout;

class QScrollArea;

namespace qo {

class AppLocalizations;
class AppState;
class Clock;

namespace kit {
class ChipRow;
}

QString journalKindLabel(const AppLocalizations &texts, JournalKind kind);
QString journalGroupLabel(const AppLocalizations &texts, JournalGroup group);
// "engine · database · 3 servers · Timed out · Fields: host"; none when the entry has none of them.
std::optional<QString> journalMetaLine(const AppLocalizations &texts, const JournalEntry &entry);
// "Completed", "Timed out", "Cancelled", "Failed" for the macro outcomes; any other value as it is.
QString journalOutcomeLabel(const AppLocalizations &texts, const QString &value);
// "Today" or "Yesterday" relative to `today`, else the long date in the locale.
QString journalDayLabel(const AppLocalizations &texts, QDate date, QDate today, const QLocale &locale);
// How the journal names an entry's connection: loose, the local machine, a saved connection's name,
// or the id itself.
QString journalConnectionName(const AppLocalizations &texts, const AppState &app,
                              const std::optional<QString> &connectionId);

class JournalTab : public QWidget {
    Q_OBJECT
public:
    // Without a clock, the system's; "today" comes from it.
    // JournalScope::all() is the global tab: every connection's journal, no clearing, each row names
    // its connection. JournalScope::connection(id) is one connection's (none: the entries without one).
    JournalTab(AppState &app, JournalScope scope, QWidget *parent = nullptr, Clock *clock = nullptr);

    bool isGlobal() const { return m_scope.isAll(); }
    // The group chips in order (files … commands), each a row of one chip named by the group.
    const QList<kit::ChipRow *> &chips() const { return m_chips; }
    JournalGroupSet groupFilter() const { return m_groups; }
    // The days listed so far: the newest days first; older ones join a day at a time as the list is
    // scrolled to its end.
    int daysShown() const { return m_daysShown; }
    bool allDaysShown() const { return m_allDaysShown; }
    // Lists the next older day (what reaching the end of the list does); false when there is none.
    bool showOlderDay();

    // Records the composer's text as a manual entry of the tab's connection.
    QCoro::Task<void> submit();
    // Asks, then deletes every entry of the tab's connection.
    QCoro::Task<void> clear();

private:
    // A long journal is listed a day at a time, at least this many entries to begin with.
    static constexpr int kFirstEntries = 60;

    void rebuild();
    // Appends the next older day's header and entries; the count of entries, or -1 at the end.
    int appendOlderDay();
    // Lists older days while the list does not fill its area.
    void fillArea();
    QWidget *dayHeader(const QString &label);
    QWidget *entryRow(const JournalEntry &entry, const std::optional<QString> &connectionName);
    bool queriesAll() const { return m_scope.isAll() || m_allConnections; }

    AppState &m_app;
    JournalScope m_scope;
    Clock &m_clock;
    JournalGroupSet m_groups = JournalGroupSet::all();
    bool m_allConnections = false;
    QList<kit::ChipRow *> m_chips;
    QToolButton *m_menu = nullptr;
    QCheckBox *m_allSwitch = nullptr;
    QVBoxLayout *m_list = nullptr;
    QScrollArea *m_scroll = nullptr;
    QLineEdit *m_composer = nullptr;
    std::optional<QDate> m_oldestDay;
    int m_daysShown = 0;
    bool m_allDaysShown = false;
};

}  // namespace qo
