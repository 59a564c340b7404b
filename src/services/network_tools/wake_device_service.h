#pragma once

// The user's saved Wake-on-LAN targets, kept in the box "wake_devices" (key: the device's id,
// value: its map form) and held in memory sorted by lower-cased name.
//
// Start-up creates it, awaits init() before the main window opens and registers it (observable);
// the Wake-on-LAN screen reads devices() and rebuilds on changed(). add() saves a new device or,
// for an id already stored, replaces it (that is how an edit is saved); remove() deletes one. Both
// wait for their write, reload the whole list from the box and notify. Failures of the box (open,
// write, delete) reach the caller. A stored entry that does not decode is left out of the list but
// stays in the box. UI thread only.

#include "boxstore/box_impl.h"
#include "models/records/wake_device.h"

#include <QList>
#include <QObject>
#include <QString>

#include <stdexcept>

namespace QCoro {
template <typename T>
class Task;
}

namespace qo {

// add() or remove() before init() opened the box.
class WakeDeviceStoreClosed : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

class WakeDeviceService : public QObject {
    Q_OBJECT
public:
    static const QString kBoxName;  // "wake_devices"

    explicit WakeDeviceService(QObject *parent = nullptr);

    // Opens the box and loads the devices; no notification.
    QCoro::Task<void> init();
    // A copy of the sorted list.
    QList<WakeDevice> devices() const { return m_devices; }
    QCoro::Task<void> add(WakeDevice device);
    QCoro::Task<void> remove(QString id);

Q_SIGNALS:
    void changed();

private:
    void reload();

    BoxPtr m_box;
    QList<WakeDevice> m_devices;
};

}  // namespace qo
