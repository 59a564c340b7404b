#include "screens/settings/backup_flows.h"

#include "core/log.h"
#include "l10n/app_localizations.h"
#include "screens/screen_parts.h"
#include "services/app/app_state.h"
#include "services/cloud_sync/backup_service.h"
#include "services/cloud_sync/cloud_sync_crypto.h"
#include "widgets/dialog_kit.h"
#include "widgets/kit/app_palette.h"
#include "widgets/kit/confirm_dialog.h"
#include "widgets/kit/plain_text.h"
#include "widgets/kit/toast.h"
#include "widgets/qr_export_dialog.h"
#include "widgets/qr_import_dialog.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStandardPaths>
#include <QTimer>
#include <QVBoxLayout>

#include <chrono>
#include <memory>

namespace qo {

using namespace Qt::StringLiterals;

namespace {

const QString kComponent = u"BackupFlows"_s;
constexpr std::chrono::milliseconds kLongToast{6000};

BackupFileDialogs &fileDialogs() {
    static BackupFileDialogs dialogs;
    return dialogs;
}

QString pickSavePath(QWidget *context, const QString &title, const QString &defaultName) {
    if (const auto &save = fileDialogs().save) return save(context, title, defaultName);
    // Proposed in the Documents folder rather than wherever the program was started from.
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return QFileDialog::getSaveFileName(context, title,
                                        folder.isEmpty() ? defaultName : QDir(folder).filePath(defaultName));
}

QString pickOpenPath(QWidget *context) {
    if (const auto &open = fileDialogs().open) return open(context);
    return QFileDialog::getOpenFileName(context);
}

void toast(const QPointer<QWidget> &window, const QString &text,
           std::chrono::milliseconds duration = kit::kToastDefaultDuration) {
    if (window) kit::Toast::show(window, text, {}, duration);
}

QString failureText(const std::exception &error) {
    if (const auto *write = dynamic_cast<const BackupWriteError *>(&error)) return write->message();
    return QString::fromUtf8(error.what());
}

}  // namespace

void setBackupFileDialogs(BackupFileDialogs dialogs) { fileDialogs() = std::move(dialogs); }

QLabel *dialogHeading(const QString &text, QWidget *parent, const char *name) {
    QLabel *title = wrappedLabel(text, parent, name);
    title->setTextFormat(Qt::PlainText);
    QFont font = title->font();
    font.setPointSizeF(font.pointSizeF() * 1.3);
    font.setWeight(QFont::DemiBold);
    title->setFont(font);
    return title;
}

QLabel *sizedLabel(const QString &text, int pixelSize, QWidget *parent, const char *name) {
    QLabel *label = wrappedLabel(text, parent, name);
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    label->setFont(font);
    return label;
}

QLineEdit *hiddenPassphraseField(const QString &accessibleName, QWidget *parent, const char *name) {
    auto *field = new QLineEdit(parent);
    field->setObjectName(QString::fromLatin1(name));
    field->setAccessibleName(accessibleName);
    field->setEchoMode(QLineEdit::Password);
    field->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText |
                               Qt::ImhNoAutoUppercase);
    // Outlined on every theme, the characters shown as "•". The dialogs live only briefly, so the
    // colours of the moment are taken once.
    const kit::UiColors &c = kit::uiColors();
    field->setStyleSheet(
        u"QLineEdit { border: 1px solid %1; border-radius: 6px; padding: 6px 8px;"
        u" lineedit-password-character: 8226; }"
        u"QLineEdit:focus { border: 2px solid %2; padding: 5px 7px; }"_s.arg(c.divider.name(), c.primary.name()));
    return field;
}

QLabel *formErrorLine(QWidget *parent, const char *name) {
    QLabel *label = wrappedLabel(QString(), parent, name);
    label->setTextFormat(Qt::PlainText);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, kit::uiColors().error);
    label->setPalette(palette);
    label->setMinimumHeight(label->fontMetrics().lineSpacing());
    QSizePolicy policy = label->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    label->setSizePolicy(policy);
    label->hide();
    return label;
}

void setFormError(QLabel *line, const QString &text) {
    line->setText(text);
    line->setVisible(!text.isEmpty());
}

void makeCheckBoxVisible(QCheckBox *box) {
    // The style draws the box's outline from a darker shade of the window colour and fills it with
    // the base colour; on a dark window both vanish, so the box gets shades of its own.
    const kit::UiColors &colours = kit::uiColors();
    QPalette palette = box->palette();
    palette.setColor(QPalette::Window, colours.onSurfaceDim);
    palette.setColor(QPalette::Base, colours.surfaceHigh);
    box->setPalette(palette);
}

// ---------------------------------------------------------------- passphrase dialog

BackupPassphraseDialog::BackupPassphraseDialog(QWidget *parent, bool setting)
    : kit::ModalDialog(parent), m_setting(setting) {
    const auto t = AppLocalizations::of();
    setObjectName(u"backup-passphrase-dialog"_s);
    const QString title = setting ? t->backupExportTitle() : t->backupImportTitle();
    setWindowTitle(title);

    auto *body = new QWidget(this);
    body->setMinimumWidth(460);
    auto *layout = new QVBoxLayout(body);
    layout->setContentsMargins(24, 20, 24, 16);
    layout->setSpacing(8);
    layout->addWidget(dialogHeading(title, body, "backup-passphrase-title"));
    layout->addWidget(sizedLabel(setting ? t->backupPassphraseSetHelp() : t->backupPassphraseEnterHelp(), 12, body,
                                 "backup-passphrase-help"));
    layout->addSpacing(8);

    auto *passLabel = kit::plainLabel(t->cloudSyncPassphraseLabel(), body);
    m_passphrase = hiddenPassphraseField(t->cloudSyncPassphraseLabel(), body, "backup-passphrase");
    passLabel->setBuddy(m_passphrase);
    layout->addWidget(passLabel);
    layout->addWidget(m_passphrase);
    if (setting) {
        auto *confirmLabel = kit::plainLabel(t->cloudSyncPassphraseConfirmLabel(), body);
        m_confirm = hiddenPassphraseField(t->cloudSyncPassphraseConfirmLabel(), body, "backup-passphrase-confirm");
        confirmLabel->setBuddy(m_confirm);
        layout->addSpacing(4);
        layout->addWidget(confirmLabel);
        layout->addWidget(m_confirm);
    }
    m_error = formErrorLine(body, "backup-passphrase-error");
    layout->addWidget(m_error);
    layout->addSpacing(8);

    m_submit = addAnswerButtons(this, layout, t->actionCancel(), "backup-passphrase-cancel",
                                t->backupPassphraseConfirm(), {}, "backup-passphrase-submit",
                                /*primaryAccepts=*/false);
    connect(m_submit, &QPushButton::clicked, this, [this] { submit(); });
    // Enter submits only a passphrase being entered: one being chosen is typed twice first.
    if (!setting) connect(m_passphrase, &QLineEdit::returnPressed, this, [this] { submit(); });
    setContent(body);
    m_passphrase->setFocus();
}

void BackupPassphraseDialog::submit() {
    const auto t = AppLocalizations::of();
    setFormError(m_error, {});
    // Taken exactly as typed: blanks are part of a passphrase.
    const QString passphrase = m_passphrase->text();
    if (m_setting) {
        QString error;
        if (passphrase.size() < CloudSyncCrypto::kMinPassphraseLength)
            error = t->cloudSyncTooShort();
        else if (passphrase != m_confirm->text())
            error = t->cloudSyncMismatch();
        if (!error.isEmpty()) {
            setFormError(m_error, error);
            return;
        }
    } else if (passphrase.isEmpty()) {
        return;
    }
    m_result = passphrase;
    accept();
}

QCoro::Task<std::optional<QString>> askBackupPassphrase(QWidget *context, bool setting) {
    auto *dialog = new BackupPassphraseDialog(context, setting);
    auto answer = std::make_shared<std::optional<QString>>();
    QObject::connect(dialog, &QDialog::accepted, dialog, [dialog, answer] { *answer = dialog->passphrase(); });
    const std::optional<int> code = co_await runDialog(dialog);
    if (code != QDialog::Accepted) co_return std::nullopt;
    co_return *answer;
}

// ---------------------------------------------------------------- QR import confirmation

QrImportConfirmDialog::QrImportConfirmDialog(QWidget *parent, const QList<ExportedConnection> &entries)
    : kit::ModalDialog(parent) {
    const auto t = AppLocalizations::of();
    setObjectName(u"qr-import-confirm"_s);
    setWindowTitle(t->qrImportTitle());

    auto *body = new QWidget(this);
    body->setMinimumWidth(440);
    auto *layout = new QVBoxLayout(body);
    layout->setContentsMargins(24, 20, 24, 16);
    layout->setSpacing(10);
    layout->addWidget(dialogHeading(t->qrImportTitle(), body, "qr-import-confirm-title"));
    QLabel *text = wrappedLabel(t->qrImportConfirmBody(entries.size()), body, "qr-import-confirm-text");
    text->setTextFormat(Qt::PlainText);
    layout->addWidget(text);

    bool anyCommand = false;
    for (const ExportedConnection &e : entries) anyCommand = anyCommand || (e.autoCommand && !e.autoCommand->isEmpty());
    if (anyCommand) {
        QWidget *notice = noticeBox(u"warning"_s, t->qrImportAutoCommandWarning(), kit::uiColors().warning, body);
        notice->setObjectName(u"qr-import-autocommand-warning"_s);
        layout->addWidget(notice);
    }

    const kit::UiColors &colours = kit::uiColors();
    for (const ExportedConnection &e : entries) {
        auto *card = new QFrame(body);
        card->setObjectName(u"qr-import-entry"_s);
        card->setFrameShape(QFrame::StyledPanel);
        auto *cardLayout = new QVBoxLayout(card);
        cardLayout->setContentsMargins(12, 8, 12, 8);
        cardLayout->setSpacing(2);
        QLabel *name = wrappedLabel(e.name, card, "qr-import-entry-name");
        name->setTextFormat(Qt::PlainText);
        QFont bold = name->font();
        bold.setWeight(QFont::DemiBold);
        name->setFont(bold);
        cardLayout->addWidget(name);
        QLabel *address = monospaceLabel(ConnectionSyncService::address(e), card, "qr-import-entry-address", false);
        address->setTextFormat(Qt::PlainText);
        dimLabel(address);
        cardLayout->addWidget(address);

        QCheckBox *box = nullptr;
        if (e.autoCommand && !e.autoCommand->isEmpty()) {
            cardLayout->addSpacing(4);
            box = new QCheckBox(t->qrImportAutoCommandCheck(), card);
            box->setObjectName(u"qr-import-autocommand"_s);
            box->setAccessibleName(t->qrImportAutoCommandCheck());
            box->setAccessibleDescription(*e.autoCommand);
            box->setChecked(false);
            makeCheckBoxVisible(box);
            cardLayout->addWidget(box);
            QLabel *command = monospaceLabel(*e.autoCommand, card, "qr-import-autocommand-text", false);
            command->setTextFormat(Qt::PlainText);
            command->setContentsMargins(24, 0, 0, 0);
            QPalette palette = command->palette();
            palette.setColor(QPalette::WindowText, colours.warning);
            command->setPalette(palette);
            cardLayout->addWidget(command);
        }
        m_boxes.append(box);
        layout->addWidget(card);
    }
    layout->addStretch();

    m_import = addAnswerButtons(this, layout, t->actionCancel(), "qr-import-confirm-cancel", t->actionImport(), {},
                                "qr-import-confirm-import");
    auto *cancel = findChild<QPushButton *>(u"qr-import-confirm-cancel"_s);
    setTabOrder(cancel, m_import);
    setContent(body);
    cancel->setFocus();
}

QList<bool> QrImportConfirmDialog::importAutoCommands() const {
    QList<bool> out;
    for (const QCheckBox *box : m_boxes) out.append(box && box->isChecked());
    return out;
}

// ---------------------------------------------------------------- flows

QCoro::Task<void> exportBackup(QWidget *context, AppState &app, BackupService backup) {
    const auto t = AppLocalizations::of();
    QPointer<QWidget> guard(context);
    const std::optional<QString> passphrase = co_await askBackupPassphrase(context, /*setting=*/true);
    if (!passphrase || !guard) co_return;
    // Messages go to the window, which may outlast the screen while the file is built.
    QPointer<QWidget> window(guard->window());
    try {
        const QByteArray bytes = co_await backup.exportBackup(*passphrase, app.storage());
        QWidget *dialogParent = guard ? guard.data() : window.data();
        const QString path =
            pickSavePath(dialogParent, t->backupExportTitle(), BackupService::defaultFileName(DateTime::nowLocal()));
        if (path.isEmpty()) co_return;
        // Always written, through a temporary file renamed over the target: an older file of the same
        // name is replaced whole or not at all, and "saved" is said only once it is.
        BackupService::writeFile(path, bytes);
        toast(window, t->backupExportOk(path));
    } catch (const std::exception &error) {
        debugLog(kComponent, u"export failed: "_s + failureText(error));
        toast(window, t->backupExportError(failureText(error)), kLongToast);
    }
}

QCoro::Task<void> importBackup(QWidget *context, AppState &app, BackupService backup) {
    const auto t = AppLocalizations::of();
    QPointer<QWidget> guard(context);
    const QString path = pickOpenPath(context);
    if (path.isEmpty()) co_return;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        debugLog(kComponent, u"cannot read %1: %2"_s.arg(path, file.errorString()));
        co_return;
    }
    const QByteArray bytes = file.readAll();
    file.close();
    if (bytes.isEmpty() || !guard) co_return;

    const std::optional<QString> passphrase = co_await askBackupPassphrase(guard, /*setting=*/false);
    if (!passphrase || !guard) co_return;
    const bool replace = co_await kit::confirmAction(guard, {.title = t->backupImportConfirmTitle(),
                                                             .text = t->backupImportConfirmBody(),
                                                             .primary = t->backupImportConfirmAction(),
                                                             .destructive = true});
    if (!replace || !guard) co_return;

    QPointer<QWidget> window(guard->window());
    AppState *state = &app;
    try {
        // The service puts the previous data set back when the replacement fails, and reloads
        // AppState after every attempt, so the lists shown are the ones stored.
        co_await backup.restore(bytes, *passphrase, app.storage(), [state]() -> QCoro::Task<void> {
            state->reloadFromStorage();
            co_return;
        });
        toast(window, t->backupImportOk());
    } catch (const BackupException &error) {
        toast(window,
              error.error() == BackupError::wrongPassphrase ? t->backupWrongPassphrase() : t->backupInvalidFile(),
              kLongToast);
    } catch (const std::exception &error) {
        debugLog(kComponent, u"restore failed: "_s + QString::fromUtf8(error.what()));
        toast(window, t->backupInvalidFile(), kLongToast);
    }
}

QCoro::Task<void> handleQrImport(QWidget *context, AppState &app, QList<ExportedConnection> entries) {
    const auto t = AppLocalizations::of();
    QPointer<QWidget> window(context ? context->window() : nullptr);
    if (entries.isEmpty()) {
        toast(window, t->qrImportEmpty());
        co_return;
    }
    auto *dialog = new QrImportConfirmDialog(context, entries);
    auto ticked = std::make_shared<QList<bool>>();
    QObject::connect(dialog, &QDialog::accepted, dialog, [dialog, ticked] { *ticked = dialog->importAutoCommands(); });
    const std::optional<int> code = co_await runDialog(dialog);
    if (code != QDialog::Accepted) co_return;

    // One after another, and the count only once all are stored: a failed save is reported, not
    // counted as imported.
    qint64 saved = 0;
    try {
        for (qsizetype i = 0; i < entries.size(); ++i) {
            co_await app.saveConnection(ConnectionSyncService::toSSHConnection(entries.at(i), ticked->value(i, false)));
            ++saved;
        }
    } catch (const std::exception &error) {
        debugLog(kComponent, u"saving an imported connection failed: "_s + QString::fromUtf8(error.what()));
        toast(window, t->errorWithDetail(QString::fromUtf8(error.what())), kLongToast);
        co_return;
    }
    toast(window, t->qrImportedCount(saved));
}

void exportBackupFlow(AppState &app, const BackupService &backup, QWidget *parent) {
    launchGuarded(exportBackup(parent, app, backup), kComponent);
}

void importBackupFlow(AppState &app, const BackupService &backup, QWidget *parent) {
    launchGuarded(importBackup(parent, app, backup), kComponent);
}

void exportQrFlow(AppState &app, QWidget *parent) { showQrExportDialog(parent, app.connections()); }

void importQrFlow(AppState &app, QWidget *parent) {
    QPointer<QWidget> guard(parent);
    AppState *state = &app;
    showQrImportDialog(parent, [guard, state](const QList<ExportedConnection> &entries) {
        if (!guard) return;
        // Once the paste dialog has closed, so the confirmation does not stack on top of it.
        QTimer::singleShot(0, guard.data(), [guard, state, entries] {
            if (guard) launchGuarded(handleQrImport(guard, *state, entries), kComponent);
        });
    });
}

}  // namespace qo
