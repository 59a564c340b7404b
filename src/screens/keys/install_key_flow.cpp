#include "screens/keys/install_key_flow.h"

#include "l10n/app_localizations.h"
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
    const std::optional<int> chosen = co_await kit::showAdaptiveSheetOrDialog(
        context,
        [&](kit::ModalDialog *dialog) -> QWidget * {
            dialog->setObjectName(QStringLiteral("install-key-picker"));
            dialog->setWindowTitle(t->installKeyPickTitle());
            auto *content = new QWidget;
            auto *layout = new QVBoxLayout(content);
            layout->setContentsMargins(20, 16, 20, 16);
            auto *title = kit::plainLabel(t->installKeyPickTitle());
            QFont f = title->font();
            f.setWeight(QFont::DemiBold);
            f.setPointSizeF(f.pointSizeF() * 1.15);
            title->setFont(f);
            layout->addWidget(title);
            QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
            mono.setStyleHint(QFont::Monospace);
            for (std::size_t i = 0; i < sessions.size(); ++i) {
                const SSHConnection &c = sessions[i]->connection;
                const QString address = c.username + QLatin1Char('@') + c.host;
                auto *entry = new QPushButton(kit::icon(u"dns"), c.name + QLatin1Char('\n') + address);
                entry->setObjectName(QStringLiteral("install-key-session"));
                entry->setAccessibleName(c.name);
                entry->setAccessibleDescription(address);
                entry->setStyleSheet(QStringLiteral("text-align: left; padding: 8px;"));
                QObject::connect(entry, &QPushButton::clicked, dialog, [dialog, i] { dialog->done(int(i) + 1); });
                layout->addWidget(entry);
            }
            return content;
        },
        {.isDesktop = false});
    if (!chosen || *chosen < 1 || std::size_t(*chosen) > sessions.size()) co_return std::shared_ptr<SSHSession>{};
    co_return sessions[std::size_t(*chosen - 1)];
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
