#pragma once

// What the notes, note editor, journal and add-to-note tests share: seeding connections, notes and
// journal entries, running a flow that waits for a sheet while the test answers it, and picking a
// sheet's entry the way a user would.

#include "screens/screen_test_util.h"

#include "services/storage/notes_store.h"
#include "support/run_task.h"

#include <QPushButton>

#include <memory>

namespace qo::test {

class NotesTest : public ScreenTest {
protected:
    void seedConnection(const QString &id, const QString &name) {
        SSHConnection c = makeConnection(id, name);
        c.username = QStringLiteral("ops");
        runTask(app->saveConnection(c));
    }
    Note seedNote(const QString &id, std::optional<QString> connectionId, const QString &title, const QString &body,
                  bool pinned = false, qint64 ageMinutes = 0) {
        Note n;
        n.id = id;
        n.connectionId = std::move(connectionId);
        n.title = title;
        n.body = body;
        n.pinned = pinned;
        n.createdAt = clock.nowUtc().addSeconds(-ageMinutes * 60 - 3600);
        n.updatedAt = clock.nowUtc().addSeconds(-ageMinutes * 60);
        runTask(app->saveNote(n));
        return n;
    }
    // Stores a journal entry as the recording subsystems would.
    void addJournal(const QString &id, std::optional<QString> connectionId, JournalKind kind, const QString &text,
                    DateTime at, JournalMeta meta = {}) {
        JournalEntry e;
        e.id = id;
        e.connectionId = std::move(connectionId);
        e.kind = kind;
        e.text = text;
        e.at = at;
        e.meta = std::move(meta);
        runTask(storage->notes().addJournal(e));
    }
    std::optional<Note> stored(const QString &id) const { return storage->notes().noteById(id); }
    int revision() const { return storage->notes().revision(); }

    // Starts a flow that shows a sheet or dialog; the flag turns true when it has finished.
    static std::shared_ptr<bool> start(QCoro::Task<void> task) {
        auto done = std::make_shared<bool>(false);
        [](QCoro::Task<void> t, std::shared_ptr<bool> d) -> QCoro::Task<void> {
            try {
                co_await std::move(t);
            } catch (...) {
            }
            *d = true;
        }(std::move(task), done);
        return done;
    }
    // Deletes what was closed with deleteLater (a popped page), as returning to the event loop would.
    static void flushDeletes() {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        spin();
    }
    static QDialog *waitForDialog() {
        waitUntil([] { return openDialog() != nullptr; });
        return openDialog();
    }
    // The entries of the sheet shown now, by their full titles.
    static QStringList sheetEntries() {
        QStringList out;
        if (QDialog *d = openDialog()) {
            for (QPushButton *b : d->findChildren<QPushButton *>(QStringLiteral("sheet-entry"))) out << b->accessibleName();
        }
        return out;
    }
    static void chooseSheetEntry(const QString &title) {
        QDialog *d = waitForDialog();
        ASSERT_NE(d, nullptr);
        QPushButton *b = byName<QPushButton>(d, title);
        ASSERT_NE(b, nullptr) << qPrintable(title);
        b->click();
        spin();
    }
};

}  // namespace qo::test
