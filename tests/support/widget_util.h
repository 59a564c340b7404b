#pragma once

// Small helpers for tests that drive widgets and dialogs.

#include <QCoreApplication>
#include <QDialog>
#include <QWidget>

namespace qo::test {

// Lets queued work (posted events, zero timers, resumed coroutines) run.
inline void spin(int rounds = 10) {
    for (int i = 0; i < rounds; ++i) QCoreApplication::processEvents();
}

// The dialog of that name now on screen under parent; a closed one may linger until its deferred
// deletion, so visibility decides.
inline QDialog *shownDialog(const QWidget *parent, const char *name) {
    for (QDialog *d : parent->findChildren<QDialog *>(QString::fromLatin1(name))) {
        if (d->isVisible()) return d;
    }
    return nullptr;
}

}  // namespace qo::test
