#include "services/keys/install_key_flow.h"

#include "core/log.h"
#include "l10n/app_localizations.h"
#include "platform/ssh/ssh_client.h"
#include "services/session/ssh_session.h"

#include <QCoroTask>

#include <algorithm>

namespace qo {

namespace {

bool isShown(const InstallKeyUi &ui) { return !ui.isShown || ui.isShown(); }

void show(const InstallKeyUi &ui, const QString &text) {
    if (ui.showMessage) ui.showMessage(text);
}

}  // namespace

QCoro::Task<AuthorizedKeyInstallOutcome> installAuthorizedKey(std::shared_ptr<SshClient> client,
                                                              QString publicKeyLine) {
    const SshExecResult result = co_await client->exec(buildInstallAuthorizedKeyCommand(publicKeyLine));
    // The markers are plain ASCII; one character per byte keeps any other output harmless.
    co_return parseAuthorizedKeyInstallOutcome(QString::fromLatin1(result.out + result.err));
}

std::vector<std::shared_ptr<SSHSession>> installKeyCandidates(const std::vector<std::shared_ptr<SSHSession>> &sessions) {
    std::vector<std::shared_ptr<SSHSession>> out;
    for (const auto &session : sessions) {
        if (session && session->state == SessionState::connected && session->client) out.push_back(session);
    }
    return out;
}

QCoro::Task<void> showInstallKeyFlow(InstallKeyUi ui, const AppLocalizations &localizations, QString publicKeyLine,
                                     std::vector<std::shared_ptr<SSHSession>> liveSessions,
                                     std::shared_ptr<SSHSession> target) {
    // The catalogue is a language and a pointer to its texts: a copy outlives the caller's.
    const AppLocalizations l = localizations;
    try {
        const QString line = publicKeyLine.trimmed();
        if (!isLikelySshPublicKeyLine(line)) {
            show(ui, l.installKeyInvalid());
            co_return;
        }
        const std::vector<std::shared_ptr<SSHSession>> candidates = installKeyCandidates(liveSessions);
        if (target && std::find(candidates.begin(), candidates.end(), target) == candidates.end()) target.reset();
        if (!target && candidates.empty()) {
            show(ui, l.installKeyNoSessions());
            co_return;
        }

        std::shared_ptr<SSHSession> session = target;
        if (!session && candidates.size() == 1) session = candidates.front();
        if (!session) {
            if (!ui.pickSession) co_return;
            session = co_await ui.pickSession(candidates);
            if (!session) co_return;
        }
        if (!isShown(ui)) co_return;

        const QString label = session->connection.username + QLatin1Char('@') + session->connection.host;
        const bool confirmed = ui.confirm ? co_await ui.confirm(label) : false;
        if (!confirmed || !isShown(ui)) co_return;

        const std::shared_ptr<SshClient> client = session->client;
        if (!client) {
            show(ui, l.installKeyNoSessions());
            co_return;
        }
        AuthorizedKeyInstallOutcome outcome = AuthorizedKeyInstallOutcome::failed;
        try {
            outcome = co_await installAuthorizedKey(client, line);
        } catch (const std::exception &error) {
            if (isShown(ui)) show(ui, l.installKeyError(error));
            co_return;
        }
        if (!isShown(ui)) co_return;
        switch (outcome) {
        case AuthorizedKeyInstallOutcome::installed:
            show(ui, l.installKeyDone(label));
            break;
        case AuthorizedKeyInstallOutcome::alreadyPresent:
            show(ui, l.installKeyAlready(label));
            break;
        case AuthorizedKeyInstallOutcome::failed:
            show(ui, l.installKeyFailed());
            break;
        }
    } catch (const std::exception &error) {
        // A failing picker or dialog must not reach the event loop.
        debugLog(QStringLiteral("install-key"), QStringLiteral("flow ended: %1").arg(QString::fromUtf8(error.what())));
    }
}

}  // namespace qo
