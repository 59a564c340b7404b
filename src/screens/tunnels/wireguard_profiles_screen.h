#pragma once

// The WireGuard profile manager: the saved profiles that SSH connections can use as their transport,
// one card each (name, endpoint, how many connections use it) with a menu to rename or delete it.
// New profiles come from a WireGuard .conf file: the add sheet picks the file, the parser checks it,
// the user names the profile, and AppState stores it with its private key in the secret store
// (never in a box, never on screen). Every change goes through AppState; the list follows it.
//
//   new WireGuardManagerScreen(app, /*embedded*/ true);              // the main window's VPN section
//   WireGuardManagerScreen::showAddProfileDialog(this, app);          // its toolbar's add action and
//                                                                     // the connection editor's "Import new"
//
// Embedded it is the bare list; otherwise a page titled "VPN (WireGuard)" with an add button.

#include "models/records/wireguard_profile.h"

#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QVBoxLayout;

namespace qo {

class AppState;

class WireGuardManagerScreen : public QWidget {
    Q_OBJECT
public:
    WireGuardManagerScreen(AppState &app, bool embedded, QWidget *parent = nullptr);

    // Opens the add sheet over the context and returns at once; a profile imported there shows up in
    // AppState's profile list. Failures show their own message.
    static void showAddProfileDialog(QWidget *context, AppState &app);
    // The add sheet, awaited: its one entry runs importFromConf.
    static QCoro::Task<void> showAddSheet(QWidget *context, AppState &app);
    // Picks a .conf file, reads it as UTF-8, then parseNameAndSave.
    static QCoro::Task<void> importFromConf(QWidget *context, AppState &app);
    // Parses the text, asks for a name (the endpoint's host suggested) and saves the profile with a
    // new id and its private key.
    static QCoro::Task<void> parseNameAndSave(QWidget *context, AppState &app, QString text);
    // The name dialog: the field's text as typed, or none when cancelled.
    static QCoro::Task<std::optional<QString>> promptName(QWidget *context, QString initial, QString title);
    // The endpoint up to its last ":" when there is one after the first character, else all of it.
    static QString defaultName(const QString &endpoint);

    // Picks the file to import; the native open dialog unless a test sets another. Empty: none chosen.
    using FilePicker = std::function<QString(QWidget *context)>;
    static void setFilePicker(FilePicker picker);

    // The card actions, as the menu runs them.
    QCoro::Task<void> rename(WireGuardProfileEntity profile);
    QCoro::Task<void> confirmDelete(WireGuardProfileEntity profile, int usedBy);

private:
    void rebuild();
    QWidget *profileCard(const WireGuardProfileEntity &profile);
    void runMenuEntry(const QString &entry, const WireGuardProfileEntity &profile, int usedBy);

    AppState &m_app;
    QVBoxLayout *m_list = nullptr;
};

}  // namespace qo
