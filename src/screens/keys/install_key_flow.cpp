#include "screens/keys/install_key_flow.h"

#include "l10n/app_localizations.h"
#include "screens/screen_parts.h"
#include "services/app/app_state.h"
#include "services/keys/install_key_flow.h"
#include "services/session/ssh_session.h"
#include "widgets/kit/confirm_dialog.h"
#include "widgets/kit/icons.h"
#include "widgets/kit/modal.h"
#include "widgets/kit/plain_text.h"
#include "widgets/kit/toast.h"

#include <QFontDatabase>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace qo {

QCoro::Task<std::shared_ptr<SSHSession>> pickInstallSession(QWidget *context,
                                                            std::vector<std::shared_ptr<SSHSession>> sessions) {
    const auto t = AppLocalizations::of();
    co_return co_await pickSessionSheet(context, std::move(sessions), t->installKeyPickTitle(),
                                        QStringLiteral("install-key-picker"), QStringLiteral("install-key-session"));
}

QCoro::Task<void> runInstallKeyFlow(QWidget *context, AppState &app, QString publicKeyLine,
                                    std::shared_ptr<SSHSession> target) {
    const auto t = AppLocalizations::of();
    QPointer<QWidget> guard(context);
    // The messages belong to the window the flow started in.
    QPointer<QWidget> window(context ? context->window() : nullptr);
    InstallKeyUi ui;
    ui.showMessage = [window](const QString &text) {
        if (window) kit::Toast::show(window, text);
    };
    ui.pickSession = [guard](std::vector<std::shared_ptr<SSHSession>> sessions)
        -> QCoro::Task<std::shared_ptr<SSHSession>> {
        if (!guard) co_return std::shared_ptr<SSHSession>{};
        co_return co_await pickInstallSession(guard, std::move(sessions));
    };
    ui.confirm = [guard, t](QString label) -> QCoro::Task<bool> {
        if (!guard) co_return false;
        co_return co_await kit::confirmAction(guard, {.title = t->installKeyConfirmTitle(),
                                                      .text = t->installKeyConfirmBody(label),
                                                      .primary = t->installKeyConfirmCta()});
    };
    ui.isShown = [guard] { return !guard.isNull(); };
    const std::vector<std::shared_ptr<SSHSession>> live(app.sessions().cbegin(), app.sessions().cend());
    co_await showInstallKeyFlow(std::move(ui), *t, std::move(publicKeyLine), live, std::move(target));
}

}  // namespace qo
