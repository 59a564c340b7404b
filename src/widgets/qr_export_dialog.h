#pragma once

// Shows saved connections as a QR code of their shared Base64 text (ConnectionSyncService) with the
// text itself below it, which a long press (or Enter, or Ctrl+C when it has the focus) copies. A list
// too large for any QR code shows a message in place of the code; copying still works.

#include "models/records/ssh_connection.h"

#include <QDialog>
#include <QList>
#include <QString>

class QLabel;

namespace qo {

class QrExportDialog : public QDialog {
    Q_OBJECT

public:
    // Side of the code's square in logical pixels.
    static constexpr int kCodeSide = 250;

    explicit QrExportDialog(const QList<SSHConnection> &connections, QWidget *parent = nullptr);

    // The shared text; empty for an empty list.
    const QString &base64() const { return m_base64; }
    // The code as shown; null when the list is empty or too large for a code.
    const QImage &codeImage() const { return m_codeImage; }

    // Puts the whole Base64 text on the clipboard and says so.
    void copyBase64();

private:
    QString m_base64;
    QImage m_codeImage;
    QLabel *m_copied = nullptr;
};

// Opens the dialog modal over context; a click outside or Escape closes it.
QrExportDialog *showQrExportDialog(QWidget *context, const QList<SSHConnection> &connections);

}  // namespace qo
