#pragma once

// Cloud sync in the settings screen: one row that tells the state of CloudSyncService in a coloured
// line and, when activated, opens one of three sheets: setup when sync is not configured, unlock
// when it is configured but locked (after every start the passphrase is held nowhere), manage when
// it is unlocked. The sheets only collect input and call the service (enable, unlock, syncNow,
// disable); the service does the work and the row follows its changed() signal.
//
//   if (QWidget *tile = makeCloudSyncTile(registry.find<CloudSyncService>(), this)) layout->addWidget(tile);
//
// No storage provider is registered in this program, so a configuration exists only where one was
// stored before: without one there is no row (makeCloudSyncTile gives none), and the settings screen
// builds its list again when isConfigured() changes.

#include "services/cloud_sync/cloud_storage_provider.h"
#include "widgets/kit/modal.h"

#include <QColor>
#include <QList>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace qo {

class AppLocalizations;
class CloudSyncService;

namespace kit {
struct UiColors;
}

// The row's status line: its text and colour for the service's state.
struct CloudSyncStatusLine {
    QString text;
    QColor colour;
};
CloudSyncStatusLine cloudSyncStatusLine(const CloudSyncService &sync, const AppLocalizations &texts,
                                        const kit::UiColors &colours);

class CloudSyncTile : public QWidget {
    Q_OBJECT
public:
    CloudSyncTile(CloudSyncService &sync, QWidget *parent = nullptr);

    QLabel *statusLabel() const { return m_status; }
    // Opens the sheet for the service's state, as a click, Enter or Space does.
    void activate();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void refresh();

    CloudSyncService &m_sync;
    QLabel *m_status = nullptr;
    bool m_hovered = false;
};

// The row while a configuration exists; none without a service or a configuration.
QWidget *makeCloudSyncTile(CloudSyncService *sync, QWidget *parent);

// The sheets, each a modal bottom sheet that may grow past half the window. The show functions
// return at once; the sheet deletes itself when it closes.
class CloudSyncSetupSheet : public kit::ModalDialog {
    Q_OBJECT
public:
    CloudSyncSetupSheet(QWidget *parent, CloudSyncService &sync);

    QCheckBox *appleBox() const { return m_apple; }
    QCheckBox *googleBox() const { return m_google; }
    QLineEdit *passphraseField() const { return m_passphrase; }
    QLineEdit *confirmField() const { return m_confirm; }
    QLabel *errorLabel() const { return m_error; }
    QPushButton *enableButton() const { return m_enable; }
    bool busy() const { return m_busy; }

    // Checks length, then the repetition, then the providers; then enables and closes, or shows the
    // service's failure and stays open.
    QCoro::Task<void> enable();

private:
    void setBusy(bool busy);
    void setError(const QString &text);

    CloudSyncService &m_sync;
    QCheckBox *m_apple = nullptr;
    QCheckBox *m_google = nullptr;
    QLineEdit *m_passphrase = nullptr;
    QLineEdit *m_confirm = nullptr;
    QLabel *m_error = nullptr;
    QPushButton *m_enable = nullptr;
    QWidget *m_ring = nullptr;
    QList<CloudProvider> m_chosenOrder;
    bool m_busy = false;
};

class CloudSyncUnlockSheet : public kit::ModalDialog {
    Q_OBJECT
public:
    CloudSyncUnlockSheet(QWidget *parent, CloudSyncService &sync);

    QLineEdit *passphraseField() const { return m_passphrase; }
    QLabel *errorLabel() const { return m_error; }
    QPushButton *unlockButton() const { return m_unlock; }

    // The right passphrase closes the sheet and starts a sync run; a wrong one says so.
    QCoro::Task<void> tryUnlock();

private:
    CloudSyncService &m_sync;
    QLineEdit *m_passphrase = nullptr;
    QLabel *m_error = nullptr;
    QPushButton *m_unlock = nullptr;
    bool m_checking = false;
};

class CloudSyncManageSheet : public kit::ModalDialog {
    Q_OBJECT
public:
    CloudSyncManageSheet(QWidget *parent, CloudSyncService &sync);

    QPushButton *syncNowButton() const { return m_syncNow; }
    QPushButton *disableButton() const { return m_disable; }
    QLabel *errorLabel() const { return m_error; }

    // Closes the sheet, then starts a run without waiting for it.
    void syncNow();
    // Forgets the configuration, then closes the sheet.
    QCoro::Task<void> disable();

private:
    CloudSyncService &m_sync;
    QPushButton *m_syncNow = nullptr;
    QPushButton *m_disable = nullptr;
    QLabel *m_error = nullptr;
};

CloudSyncSetupSheet *showCloudSyncSetupSheet(QWidget *context, CloudSyncService &sync);
CloudSyncUnlockSheet *showCloudSyncUnlockSheet(QWidget *context, CloudSyncService &sync);
CloudSyncManageSheet *showCloudSyncManageSheet(QWidget *context, CloudSyncService &sync);

}  // namespace qo
