#pragma once

// The settings screen's flows that move data in and out through a file or a pasted code: the
// encrypted backup export, the restore of such a file over the local data, and connection sharing
// by QR code (export, and import of pasted Base64 text with a confirmation of every entry). Each
// ends with one toast in the window of the screen that started it; the flows keep nothing between
// runs.
//
//   exportBackupFlow(app, backup, this);   // passphrase twice -> build -> save dialog -> write
//   importBackupFlow(app, backup, this);   // open dialog -> passphrase -> "Replace your data?" -> restore
//   exportQrFlow(app, this);               // the QR code of the loaded connections
//   importQrFlow(app, this);               // paste -> list with any auto-command unticked -> save
//
// The *Flow functions start the flow and return at once (bindable to std::function<void(QWidget *)>);
// the coroutines under them complete when the flow has ended, for callers that wait. The backup
// service is copied into the flow (it holds nothing but its clock), so the caller's may go away.
//
// A backup file is written through a temporary file renamed over the target, so "Backup saved" is
// shown only once the whole file is in place. A restore takes the current data set first and puts it
// back when the replacement fails; AppState is reloaded after every attempt, so what is shown always
// matches what is stored. A shared connection's auto-command runs on the first connect, so it is
// imported only when the user ticks it for that entry.
//
// The flows stop quietly once the widget that started them is gone (after the passphrase dialog, and
// for a restore also after reading the file and after the confirmation).

#include "services/cloud_sync/backup_service.h"
#include "services/sharing/connection_sync_service.h"
#include "widgets/kit/modal.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace qo {

class AppState;

// The parts that the passphrase dialogs and the cloud-sync sheets share: the heading, a wrapped
// plain text at a pixel size, a one-line field whose
// characters are hidden, and the error line under a form, whose room is kept while it is empty so
// that a dialog does not have to grow (and scroll) when an error appears.
QLabel *dialogHeading(const QString &text, QWidget *parent, const char *name);
QLabel *sizedLabel(const QString &text, int pixelSize, QWidget *parent, const char *name);
QLineEdit *hiddenPassphraseField(const QString &accessibleName, QWidget *parent, const char *name);
QLabel *formErrorLine(QWidget *parent, const char *name);
// Shows the error (an empty text hides it).
void setFormError(QLabel *line, const QString &text);
// A check box whose box stands out on the dark themes as well.
void makeCheckBoxVisible(QCheckBox *box);

// The file dialogs of the backup flows; tests put their own in place. An empty path means cancelled.
struct BackupFileDialogs {
    // Where to save the backup: the native save dialog without a file-type filter.
    std::function<QString(QWidget *context, const QString &title, const QString &defaultName)> save;
    // The backup to restore: the native open dialog for one file of any type.
    std::function<QString(QWidget *context)> open;
};
// Members left empty fall back to the native dialogs; setBackupFileDialogs({}) restores both.
void setBackupFileDialogs(BackupFileDialogs dialogs);

// Asks for a backup passphrase. Setting (export): typed twice, at least 8 characters (UTF-16 units);
// entering (restore): once, any length but not empty. The text is taken exactly as typed.
class BackupPassphraseDialog : public kit::ModalDialog {
    Q_OBJECT
public:
    BackupPassphraseDialog(QWidget *parent, bool setting);

    QLineEdit *passphraseField() const { return m_passphrase; }
    // None while entering.
    QLineEdit *confirmField() const { return m_confirm; }
    // Hidden while there is no error.
    QLabel *errorLabel() const { return m_error; }
    QPushButton *confirmButton() const { return m_submit; }
    // The accepted passphrase; none until the dialog was accepted.
    const std::optional<QString> &passphrase() const { return m_result; }

    // Checks the fields; accepts with the passphrase or shows why not and stays open.
    void submit();

private:
    bool m_setting;
    QLineEdit *m_passphrase = nullptr;
    QLineEdit *m_confirm = nullptr;
    QLabel *m_error = nullptr;
    QPushButton *m_submit = nullptr;
    std::optional<QString> m_result;
};

// The passphrase; none when the dialog was cancelled or dismissed.
QCoro::Task<std::optional<QString>> askBackupPassphrase(QWidget *context, bool setting);

// The confirmation of a shared-connections import: every entry with its name and user@host:port and,
// for an entry that carries an auto-command, the command with a box that imports it, unticked.
class QrImportConfirmDialog : public kit::ModalDialog {
    Q_OBJECT
public:
    QrImportConfirmDialog(QWidget *parent, const QList<ExportedConnection> &entries);

    // One per entry, in order; none for an entry without an auto-command.
    const QList<QCheckBox *> &autoCommandBoxes() const { return m_boxes; }
    // Per entry: whether its auto-command is to be imported.
    QList<bool> importAutoCommands() const;
    QPushButton *importButton() const { return m_import; }

private:
    QList<QCheckBox *> m_boxes;
    QPushButton *m_import = nullptr;
};

QCoro::Task<void> exportBackup(QWidget *context, AppState &app, BackupService backup);
QCoro::Task<void> importBackup(QWidget *context, AppState &app, BackupService backup);
// What the QR import dialog hands over: an empty list says so; otherwise the confirmation, then every
// entry saved as a new connection (in order) and the count reported.
QCoro::Task<void> handleQrImport(QWidget *context, AppState &app, QList<ExportedConnection> entries);

void exportBackupFlow(AppState &app, const BackupService &backup, QWidget *parent);
void importBackupFlow(AppState &app, const BackupService &backup, QWidget *parent);
void exportQrFlow(AppState &app, QWidget *parent);
void importQrFlow(AppState &app, QWidget *parent);

}  // namespace qo
