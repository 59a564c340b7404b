#pragma once

// The file browser's own dialogs: the permissions dialog (nine check boxes, the octal and symbolic
// forms in its title) and the progress dialog of a large transfer (file name, bar, bytes, rate and
// Cancel). The browser drives them; they know nothing of SFTP.

#include "services/sftp/sftp_transfer.h"
#include "utils/files/chmod_calculator.h"
#include "widgets/kit/modal.h"

#include <QDialog>

#include <qcoro/qcorotask.h>

#include <optional>

class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;

namespace qo {

class SftpChmodDialog : public QDialog {
    Q_OBJECT
public:
    enum Who { owner = 0, group = 1, other = 2 };
    enum What { read = 0, write = 1, execute = 2 };

    SftpChmodDialog(ChmodPermissions initial, QWidget *parent);

    ChmodPermissions permissions() const { return m_perms; }
    QCheckBox *box(Who who, What what) const { return m_boxes[who * 3 + what]; }
    QLabel *titleLabel() const { return m_title; }
    QPushButton *saveButton() const { return m_save; }

    // "Permissions  —  644  rw-r--r--"
    static QString titleFor(const ChmodPermissions &perms);
    // The chosen permissions; none when cancelled or dismissed.
    static QCoro::Task<std::optional<ChmodPermissions>> ask(QWidget *context, ChmodPermissions initial);

private:
    void set(Who who, What what, bool on);

    ChmodPermissions m_perms;
    QCheckBox *m_boxes[9] = {};
    QLabel *m_title = nullptr;
    QPushButton *m_save = nullptr;
};

// Stays open until finish(): neither Escape nor the window's close button end it, only the
// transfer's end does; Cancel asks the transfer to stop.
class SftpProgressDialog : public kit::ModalDialog {
    Q_OBJECT
public:
    // A size below zero: the total is not known, and only the bytes so far are shown.
    SftpProgressDialog(QWidget *parent, const QString &title, const QString &fileName, qint64 size);

    void setSample(const TransferProgress &sample);
    // The transfer ended: the dialog may close, and does.
    void finish();

    QProgressBar *bar() const { return m_bar; }
    QLabel *bytesLabel() const { return m_bytes; }
    QLabel *speedLabel() const { return m_speed; }
    QPushButton *cancelButton() const { return m_cancel; }

Q_SIGNALS:
    void cancelRequested();

public Q_SLOTS:
    void reject() override;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    qint64 m_size;
    bool m_finished = false;
    QProgressBar *m_bar;
    QLabel *m_bytes;
    QLabel *m_speed;
    QPushButton *m_cancel;
};

}  // namespace qo
