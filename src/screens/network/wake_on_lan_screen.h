#pragma once

// The Wake-on-LAN screen: the saved devices of WakeDeviceService as cards (name, MAC, destination),
// each with Wake (a spinner while sending; a sent packet is journalled when a journal is given)
// and a menu with Edit and Delete (after a confirmation); "Add device" opens the device dialog.
//
// The device dialog checks its fields (name required, MAC in any common notation, port 1–65535)
// and stays open until the device is written: a failed write shows its error and keeps what was
// typed. The screen rebuilds on the service's changed().

#include "models/records/wake_device.h"

#include <QSet>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <optional>

class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace qo {

class FormField;
class JournalRecorder;
class WakeDeviceService;

class WakeDeviceDialog : public QWidget {
    Q_OBJECT
public:
    // The dialog's body; `device` to edit, none to add.
    WakeDeviceDialog(WakeDeviceService &service, std::optional<WakeDevice> device, QWidget *parent = nullptr);

    QLineEdit *nameField() const { return m_name; }
    QLineEdit *macField() const { return m_mac; }
    QLineEdit *broadcastField() const { return m_broadcast; }
    QLineEdit *portField() const { return m_port; }
    FormField *macFormField() const { return m_macField; }
    FormField *portFormField() const { return m_portField; }
    QPushButton *saveButton() const { return m_save; }

    // Checks the fields and writes the device; true once it is written.
    QCoro::Task<bool> save();

private:
    WakeDeviceService &m_service;
    std::optional<WakeDevice> m_device;
    QLineEdit *m_name = nullptr;
    QLineEdit *m_mac = nullptr;
    QLineEdit *m_broadcast = nullptr;
    QLineEdit *m_port = nullptr;
    FormField *m_macField = nullptr;
    FormField *m_portField = nullptr;
    QPushButton *m_save = nullptr;
};

class WakeOnLanScreen : public QWidget {
    Q_OBJECT
public:
    // `journal`: where a sent packet is recorded; none: nothing is journalled.
    explicit WakeOnLanScreen(WakeDeviceService &service, JournalRecorder *journal = nullptr, QWidget *parent = nullptr);

    QPushButton *addButton() const { return m_add; }
    bool isSending(const QString &id) const { return m_sending.contains(id); }

    // Opens the device dialog (a device to edit, or none to add) and completes when it closes.
    QCoro::Task<void> editDevice(std::optional<WakeDevice> device);
    QCoro::Task<void> wake(WakeDevice device);
    QCoro::Task<void> remove(WakeDevice device);

private:
    void rebuild();

    WakeDeviceService &m_service;
    JournalRecorder *m_journal;
    QVBoxLayout *m_list = nullptr;
    QPushButton *m_add = nullptr;
    QSet<QString> m_sending;
};

}  // namespace qo
