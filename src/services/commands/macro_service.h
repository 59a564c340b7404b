#pragma once

// The saved macros: the box "macros" (key = the macro's id, value = its map form) and the list
// loaded from it, sorted by lower-cased name. The list is rebuilt from the box after every change.
//
//   MacroService macros;
//   co_await macros.init();             // never fails: without its box the service holds no macros
//   co_await macros.add(macro);          // creates or replaces; throws when the box is unavailable
//   connect(&macros, &MacroService::changed, screen, &Screen::rebuild);
//
// A box that cannot be opened does not stop the program: the failure is logged, openError() tells
// the screen why there are no macros, and add()/remove() fail with that reason.
//
// It also keeps which sessions run a macro right now, so that two runs never type into one session
// at the same time (tryBeginRun / endRun). UI thread only.

#include "boxstore/box_impl.h"
#include "models/records/macro.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <optional>
#include <stdexcept>

namespace QCoro {
template <typename T>
class Task;
}

namespace qo {

// The macros box is not open.
class MacroStoreUnavailable : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class MacroService : public QObject {
    Q_OBJECT
public:
    static const QString kBoxName;  // "macros"

    explicit MacroService(QObject *parent = nullptr);

    // Opens the box (a given one, for tests, or the box store's) and loads the list. Does not
    // notify and never fails; a failure is kept in openError().
    QCoro::Task<void> init();
    QCoro::Task<void> init(BoxPtr box);

    // A copy of the loaded list, sorted by lower-cased name.
    QList<Macro> macros() const { return m_macros; }
    // Why the box could not be opened; none while it is open (or before init()).
    std::optional<QString> openError() const { return m_openError; }

    // Writes the macro under its id, reloads and notifies. Fails when the box is unavailable or the
    // write fails (the list then stays as it was).
    QCoro::Task<void> add(Macro macro);
    // Deletes the entry (an unknown id changes nothing), reloads and notifies.
    QCoro::Task<void> remove(QString id);

    // One run per session: false when the session already runs a macro.
    bool tryBeginRun(const QString &sessionId);
    void endRun(const QString &sessionId);
    bool isRunning(const QString &sessionId) const { return m_running.contains(sessionId); }

Q_SIGNALS:
    void changed();

private:
    void reload();
    BoxImpl &box();

    BoxPtr m_box;
    QList<Macro> m_macros;
    std::optional<QString> m_openError;
    QSet<QString> m_running;
};

}  // namespace qo
