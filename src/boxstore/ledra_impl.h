#pragma once

#include "boxstore/box_impl.h"

#include <qcoro/qcorotask.h>
#include <QHash>
#include <QString>

#include <memory>

class QObject;

namespace qo {

class TypeRegistryImpl;

// The box store engine: knows the home folder, opens boxes by name and keeps the open ones.
// Box names are case-insensitive (lower-cased); a box named NAME lives in HOME/NAME.ledra with its
// lock HOME/NAME.lock and, during compaction, HOME/NAME.ledrac.
class LedraImpl {
public:
    LedraImpl();
    ~LedraImpl();
    LedraImpl(const LedraImpl &) = delete;
    LedraImpl &operator=(const LedraImpl &) = delete;

    // Boxes open in the user's Documents folder (documentsDir()); when the application is about to
    // quit, writes still queued (behind a compaction) are finished first.
    void initForApp();
    // Boxes open in `path` (created when missing).
    void init(const QString &path);
    const QString &homePath() const { return m_home; }

    // The open box of that name, opening it when needed. Concurrent calls for one name share one
    // opening. Fails with the file system's error when another process holds the box's lock.
    QCoro::Task<BoxPtr> openBox(QString name);
    // Moves the file of a box that could not be opened (BoxDamagedError) aside, beside it, and
    // gives its new path; the next openBox starts that box empty. Throws LedraError when the box is
    // open, BoxFileError when the file cannot be moved.
    QCoro::Task<QString> setAsideBox(QString name);
    // The open box of that name; throws LedraError when it is not open.
    BoxPtr box(const QString &name) const;
    bool isBoxOpen(const QString &name) const;
    // Forgets the open box and any pending opening of that name (a closing box calls it).
    void unregisterBox(const QString &name);
    // The open box or null.
    BoxPtr getBoxWithoutCheckInternal(const QString &name) const;
    // Runs the event loop until no open box has file work queued or running, or the time is up;
    // returns whether all work finished.
    bool waitForPendingWork(int timeoutMs = 30000);

    const TypeRegistryImpl &registry() const { return *m_registry; }

private:
    struct PendingOpen;
    QCoro::Task<BoxPtr> openNewBox(QString name);

    QString m_home;
    std::unique_ptr<TypeRegistryImpl> m_registry;
    // Receives the results of openings done on a worker.
    std::unique_ptr<QObject> m_context;
    QHash<QString, BoxPtr> m_boxes;
    QHash<QString, std::shared_ptr<PendingOpen>> m_pending;
};

// The program's one engine, made on first use and kept until the program ends.
LedraImpl &Ledra();

}  // namespace qo
