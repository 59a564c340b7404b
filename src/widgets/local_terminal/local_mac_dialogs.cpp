#include "widgets/local_terminal/local_mac_dialogs.h"

#include "l10n/app_localizations.h"
#include "services/local_terminal/local_terminal_launcher.h"
#include "widgets/dialog_kit.h"

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace qo {

QCoro::Task<bool> showLocalMacHostKeyDialog(QWidget *context, HostKeyEvaluation evaluation) {
    const auto texts = AppLocalizations::of(context);
    const auto [dialog, layout] = newDialog(context, "localMacHostKeyDialog", texts->localHostKeyConfirmTitle(),
                                            themedIcon("security-high", QStyle::SP_MessageBoxInformation));

    auto *scroll = new QScrollArea(dialog);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *content = new QWidget(scroll);
    auto *body = new QVBoxLayout(content);
    body->addWidget(wrappedLabel(texts->localHostKeyConfirmBody(), content, "body"));
    body->addWidget(wrappedLabel(texts->hostKeyType(evaluation.keyType), content, "keyType"));
    body->addWidget(monospaceLabel(evaluation.fingerprint, content, "fingerprint", true));
    body->addWidget(wrappedLabel(texts->localHostKeyConfirmCheck(), content, "check"));
    auto *commandRow = new QHBoxLayout();
    commandRow->addWidget(monospaceLabel(kLocalMacFingerprintCommand, content, "command", false), 1);
    auto *copy = new QToolButton(content);
    copy->setObjectName(QStringLiteral("copyCommand"));
    copy->setIcon(themedIcon("edit-copy", QStyle::SP_FileDialogDetailedView));
    copy->setToolTip(texts->localHostKeyConfirmCopyCommand());
    QObject::connect(copy, &QToolButton::clicked,
                     [] { QGuiApplication::clipboard()->setText(kLocalMacFingerprintCommand); });
    commandRow->addWidget(copy);
    body->addLayout(commandRow);
    body->addWidget(wrappedLabel(texts->localHostKeyConfirmWarning(), content, "warning"));
    scroll->setWidget(content);
    layout->addWidget(scroll, 1);

    addAnswerButtons(dialog, layout, texts->actionCancel(), "cancel", texts->localHostKeyConfirmTrust(),
                     themedIcon("dialog-ok-apply", QStyle::SP_DialogApplyButton), "trust");
    dialog->resize(520, 460);

    const std::optional<int> result = co_await runDialog(dialog);
    co_return result == QDialog::Accepted;
}

QCoro::Task<std::optional<QString>> showLocalMacPasswordDialog(QWidget *context, QString username) {
    const auto texts = AppLocalizations::of(context);
    const DialogFrame frame = newDialog(context, "localMacPasswordDialog", texts->localTerminalPasswordTitle());
    frame.layout->addWidget(wrappedLabel(texts->localTerminalPasswordBody(username), frame.dialog, "body"));
    // The password leaves the dialog exactly as typed, blanks included; an empty one is not taken.
    co_return co_await askSecretText(frame, "password", texts->actionCancel(), texts->actionConnect(), false);
}

QCoro::Task<bool> showLocalMacHostKeysAccessDialog(QWidget *context, bool wrongFolder) {
    const auto texts = AppLocalizations::of(context);
    const auto [dialog, layout] = newDialog(context, "localMacHostKeysAccessDialog", texts->localHostKeysAccessTitle(),
                                            themedIcon("security-high", QStyle::SP_MessageBoxInformation));
    if (wrongFolder) {
        QLabel *wrong = wrappedLabel(texts->localHostKeysAccessWrongFolder(), dialog, "wrongFolder");
        QPalette palette = wrong->palette();
        palette.setColor(QPalette::WindowText, QColor(0xB3, 0x26, 0x1E));
        wrong->setPalette(palette);
        layout->addWidget(wrong);
    }
    layout->addWidget(wrappedLabel(texts->localHostKeysAccessBody(), dialog, "body"));

    addAnswerButtons(dialog, layout, texts->actionCancel(), "cancel", texts->localHostKeysAccessChoose(),
                     themedIcon("folder-open", QStyle::SP_DirOpenIcon), "choose");

    const std::optional<int> result = co_await runDialog(dialog);
    co_return result == QDialog::Accepted;
}

QCoro::Task<bool> showLocalMacPasswordlessOffer(QWidget *context) {
    const auto texts = AppLocalizations::of(context);
    const auto [dialog, layout] = newDialog(context, "localMacPasswordlessOffer", texts->localTerminalPasswordless());
    layout->addWidget(wrappedLabel(texts->localTerminalPasswordlessOffer(), dialog, "body"));
    addAnswerButtons(dialog, layout, texts->localTerminalNotNow(), "notNow", texts->localTerminalPasswordless(), {},
                     "accept");

    const std::optional<int> result = co_await runDialog(dialog);
    co_return result == QDialog::Accepted;
}

void useLocalMacDialogs(LocalTerminalLauncher &launcher) {
    auto &c = launcher.collaborators();
    c.passwordDialog = [](QObject *context, QString username) {
        return showLocalMacPasswordDialog(qobject_cast<QWidget *>(context), std::move(username));
    };
    c.offerPasswordless = [](QObject *context) {
        return showLocalMacPasswordlessOffer(qobject_cast<QWidget *>(context));
    };
    c.hostKeysAccessDialog = [](QObject *context, bool wrongFolder) {
        return showLocalMacHostKeysAccessDialog(qobject_cast<QWidget *>(context), wrongFolder);
    };
}

}  // namespace qo
