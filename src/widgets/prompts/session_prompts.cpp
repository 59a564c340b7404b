#include "widgets/prompts/session_prompts.h"

#include "l10n/app_localizations.h"
#include "services/lock/lock_controller.h"
#include "widgets/dialog_kit.h"
#include "widgets/local_terminal/local_mac_dialogs.h"

#include <QDialog>
#include <QLabel>
#include <QVBoxLayout>

namespace qo {

namespace {

QWidget *screenOf(const PromptHost &host) { return host.currentScreen ? host.currentScreen() : nullptr; }

QLabel *smallLabel(const QString &text, QWidget *parent, const char *name) {
    QLabel *label = wrappedLabel(text, parent, name);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * 0.85);
    label->setFont(font);
    return label;
}

}  // namespace

QCoro::Task<bool> showHostKeyDialog(PromptHost host, HostKeyEvaluation evaluation) {
    if (!screenOf(host)) co_return false;
    // A prompt under the lock screen could be answered by anyone: it waits for the unlock.
    if (isAppLocked(host.lock)) {
        co_await waitUntilUnlocked(host.lock);
        if (!screenOf(host)) co_return false;
    }
    QWidget *context = screenOf(host);
    if (evaluation.isLocalMac) co_return co_await showLocalMacHostKeyDialog(context, std::move(evaluation));

    const auto texts = AppLocalizations::of(context);
    const auto [dialog, layout] = newDialog(context, "hostKeyDialog", texts->hostKeyDialogTitle(),
                                            themedIcon("security-high", QStyle::SP_MessageBoxWarning));
    layout->addWidget(wrappedLabel(texts->hostKeyFirstTime(), dialog, "firstTime"));
    layout->addWidget(
        monospaceLabel(evaluation.host + u':' + QString::number(evaluation.port), dialog, "hostPort", true));
    layout->addWidget(wrappedLabel(texts->hostKeyType(evaluation.keyType), dialog, "keyType"));
    layout->addWidget(wrappedLabel(texts->hostKeyFingerprint(), dialog, "fingerprintTitle"));
    // SHA256 first, as ssh-keygen -l and the server's logs print it; MD5 below for older notes.
    if (evaluation.sha256Fingerprint.isEmpty()) {
        layout->addWidget(monospaceLabel(evaluation.fingerprint, dialog, "fingerprint", false));
    } else {
        layout->addWidget(monospaceLabel(evaluation.sha256Fingerprint, dialog, "fingerprint", false));
        layout->addWidget(monospaceLabel(evaluation.fingerprint, dialog, "fingerprintMd5", false));
    }
    layout->addWidget(smallLabel(texts->hostKeyTrustHelp(), dialog, "help"));
    addAnswerButtons(dialog, layout, texts->actionCancel(), "cancel", texts->hostKeyTrust(),
                     themedIcon("dialog-ok-apply", QStyle::SP_DialogApplyButton), "trust");
    dialog->resize(480, dialog->sizeHint().height());

    const std::optional<int> result = co_await runDialog(dialog);
    co_return result == QDialog::Accepted;
}

QCoro::Task<std::optional<QString>> showPassphraseDialog(PromptHost host, QString keyName) {
    if (!screenOf(host) || isAppLocked(host.lock)) co_return std::nullopt;
    QWidget *context = screenOf(host);

    const auto texts = AppLocalizations::of(context);
    const DialogFrame frame = newDialog(context, "passphraseDialog", texts->keyPassphrasePrompt(keyName));
    // An empty field answers the empty text: the key may have an empty passphrase.
    co_return co_await askSecretText(frame, "passphrase", texts->actionCancel(), texts->actionConnect(), true);
}

QCoro::Task<std::optional<QString>> showPasswordDialog(PromptHost host, QString account) {
    if (!screenOf(host) || isAppLocked(host.lock)) co_return std::nullopt;
    QWidget *context = screenOf(host);

    const auto texts = AppLocalizations::of(context);
    const DialogFrame frame = newDialog(context, "passwordDialog", texts->passwordPrompt(account));
    co_return co_await askSecretText(frame, "password", texts->actionCancel(), texts->actionConnect(), true);
}

}  // namespace qo
