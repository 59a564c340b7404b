#pragma once

// The key manager: the stored SSH private keys as cards, each with a menu (and the same entries on a
// right click) to copy its public line, install it on a connected server, or delete it after a
// confirmation. New keys come from a file or from pasted text through the add sheet; the text is
// cleaned (BOM, CR LF), checked and stored through AppState, which keeps the private key in the
// secret store. The list follows AppState.
//
//   new KeyManagerScreen(app, /*embedded*/ true);        // the main window's keys section
//   KeyManagerScreen::showAddKeyDialog(this, app);        // its toolbar's add action
//
// Embedded it is the bare list; otherwise a page titled "SSH keys" with an add button.

#include "models/records/ssh_key_pair.h"

#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>

class QVBoxLayout;

namespace qo {

class AppState;

class KeyManagerScreen : public QWidget {
    Q_OBJECT
public:
    KeyManagerScreen(AppState &app, bool embedded, QWidget *parent = nullptr);

    // The sheet with "Import from file" and "Paste private key".
    static QCoro::Task<void> showAddKeyDialog(QWidget *context, AppState &app);
    static QCoro::Task<void> importFromFile(QWidget *context, AppState &app);
    static QCoro::Task<void> pasteKey(QWidget *context, AppState &app);
    // Cleans, checks and stores the key text under the name, then reports in the context's window.
    static QCoro::Task<void> saveKeyFromContent(QWidget *context, AppState &app, QString content, QString name);

    // Picks the file to import; the native open dialog unless a test sets another. Empty: none chosen.
    using FilePicker = std::function<QString(QWidget *context)>;
    static void setFilePicker(FilePicker picker);

    // The card actions, as the menu runs them.
    QCoro::Task<void> copyPublic(SSHKeyPair key);
    QCoro::Task<void> installOnServer(SSHKeyPair key);
    QCoro::Task<void> confirmDelete(SSHKeyPair key);

private:
    void rebuild();
    QWidget *keyCard(const SSHKeyPair &key);
    void runMenuEntry(const QString &entry, const SSHKeyPair &key);

    AppState &m_app;
    QVBoxLayout *m_list = nullptr;
};

}  // namespace qo
