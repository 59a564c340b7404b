#pragma once

// The two lists beside the SQL browser's query field: the query history of the database shown and
// the saved SQL snippets of its engine, as rail panels (wide window) and as pages (narrow window).
// Picking an entry puts its SQL into the query field; nothing runs by itself. None of them touches
// storage: the browser hands them the data and the actions, and rebuilds them after a change.

#include "models/records/snippet.h"
#include "services/db/db_engine.h"

#include <QWidget>

#include <functional>

namespace QCoro {
template <typename T>
class Task;
}

namespace qo {

class Clock;

// "just now", "5 min ago", "3 h ago", "2 d ago" for an entry run at ts (epoch ms) seen at nowMs.
QString sqlRelativeTime(qint64 ts, qint64 nowMs);

// The snippets listed for an engine: those of its name; one without an engine counts as SQLite.
QList<SqlSnippet> snippetsForEngine(const QList<SqlSnippet> &all, DbEngineKind engine);

struct SqlHistoryActions {
    std::function<void(const QString &sql)> onLoad;
    std::function<QCoro::Task<void>()> onClear;
};

class SqlHistoryPanel : public QWidget {
    Q_OBJECT
public:
    SqlHistoryPanel(QList<SqlHistoryEntry> entries, SqlHistoryActions actions, Clock *clock = nullptr,
                    QWidget *parent = nullptr);

private:
    QCoro::Task<void> confirmClear();
    SqlHistoryActions m_actions;
};

struct SqlSnippetActions {
    std::function<void(const QString &sql)> onLoad;
    std::function<QCoro::Task<void>(SqlSnippet snippet)> onSave;
    std::function<QCoro::Task<void>(QString id)> onDelete;
};

class SqlSnippetsPanel : public QWidget {
    Q_OBJECT
public:
    SqlSnippetsPanel(const QList<SqlSnippet> &snippets, DbEngineKind engine, SqlSnippetActions actions,
                     QWidget *parent = nullptr);

private:
    QCoro::Task<void> confirmDelete(QString id);
    DbEngineKind m_engine;
    SqlSnippetActions m_actions;
};

// The form that names and saves a new snippet for an engine; it closes only after a successful save.
QCoro::Task<void> showSnippetDialog(QWidget *context, DbEngineKind engine,
                                    std::function<QCoro::Task<void>(SqlSnippet snippet)> onSave);

// The full pages of the narrow layout. Loading an entry closes the page.
class SqlHistoryScreen : public QWidget {
    Q_OBJECT
public:
    SqlHistoryScreen(std::function<QList<SqlHistoryEntry>()> loader, SqlHistoryActions actions, Clock *clock = nullptr,
                     QWidget *parent = nullptr);

private:
    void rebuild();
    std::function<QList<SqlHistoryEntry>()> m_loader;
    SqlHistoryActions m_actions;
    Clock *m_clock;
    QList<SqlHistoryEntry> m_entries;
    QWidget *m_body = nullptr;
};

class SqlSnippetsScreen : public QWidget {
    Q_OBJECT
public:
    SqlSnippetsScreen(std::function<QList<SqlSnippet>()> loader, SqlSnippetActions actions, DbEngineKind engine,
                      QWidget *parent = nullptr);

private:
    void rebuild();
    std::function<QList<SqlSnippet>()> m_loader;
    SqlSnippetActions m_actions;
    DbEngineKind m_engine;
    QList<SqlSnippet> m_snippets;
    QWidget *m_body = nullptr;
};

}  // namespace qo
