#pragma once

// Takes pasted Base64 text of shared connections. Import reads the text exactly as pasted
// (ConnectionSyncService); on success the callback gets the entries (maybe none) and the dialog
// closes, on failure the reason shows under the field and the dialog stays open.

#include "services/sharing/connection_sync_service.h"

#include <QDialog>
#include <QList>

#include <functional>

class QLabel;
class QPlainTextEdit;

namespace qo {

class QrImportDialog : public QDialog {
    Q_OBJECT

public:
    using OnImport = std::function<void(const QList<ExportedConnection> &)>;

    explicit QrImportDialog(OnImport onImport, QWidget *parent = nullptr);

    QPlainTextEdit *field() const { return m_field; }
    // The error line; hidden while there is no error.
    QLabel *errorLabel() const { return m_error; }
    void submit();

private:
    OnImport m_onImport;
    QPlainTextEdit *m_field = nullptr;
    QLabel *m_error = nullptr;
};

// Opens the dialog modal over context; only its close button, Escape or a successful import close it.
QrImportDialog *showQrImportDialog(QWidget *context, QrImportDialog::OnImport onImport);

}  // namespace qo
