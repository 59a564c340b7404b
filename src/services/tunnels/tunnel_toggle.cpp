#include "services/tunnels/tunnel_toggle.h"

#include "l10n/app_localizations.h"
#include "services/storage/journal_recorder.h"
#include "services/tunnels/tunnel_service.h"
#include "utils/journal/journal_texts.h"

#include <QCoroTask>

namespace qo {

namespace {

QCoro::Task<void> journalTunnel(JournalRecorder &journal, JournalKind kind, const Tunnel &tunnel,
                                const std::optional<QString> &endpoint) {
    const JournalPayload payload = tunnelJournalPayload(tunnel, endpoint);
    auto recording = journal.record(kind, payload.text, tunnel.connectionId, payload.meta);
    co_await std::move(recording);
}

}  // namespace

TunnelToggleTexts TunnelToggleTexts::from(const AppLocalizations &texts) {
    return TunnelToggleTexts{
        texts.tunnelConnecting(),
        texts.tunnelSessionFailed(),
        [copy = texts.tunnelActive(QStringLiteral("%1"))](const QString &name) { return copy.arg(name); },
        [copy = texts.errorWithDetail(QStringLiteral("%1"))](const QString &detail) { return copy.arg(detail); },
    };
}

QCoro::Task<void> toggleTunnel(EnsureSessionFn ensureSession, JournalRecorder &journal, NotifyFn notify,
                               TunnelRunner &runner, bool running, TunnelToggleTexts texts, Tunnel tunnel) {
    if (running) {
        const std::optional<QString> endpoint = runner.endpointFor(tunnel.id);
        auto stopping = runner.stop(tunnel.id);
        co_await std::move(stopping);
        auto journalling = journalTunnel(journal, JournalKind::tunnelClose, tunnel, endpoint);
        co_await std::move(journalling);
        co_return;
    }
    notify(texts.connecting);
    auto ensuring = ensureSession();
    const std::shared_ptr<SSHSession> session = co_await std::move(ensuring);
    if (!session) {
        notify(texts.sessionFailed);
        co_return;
    }
    QString failure;
    try {
        auto starting = runner.start(tunnel, session);
        const TunnelStart outcome = co_await std::move(starting);
        if (outcome == TunnelStart::noSession) {
            notify(texts.sessionFailed);
            co_return;
        }
        // A second press while the first start is under way: that start reports and journals.
        if (outcome == TunnelStart::underway) co_return;
        auto journalling = journalTunnel(journal, JournalKind::tunnelOpen, tunnel, runner.endpointFor(tunnel.id));
        co_await std::move(journalling);
        notify(texts.active(tunnel.name));
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    if (!failure.isNull()) notify(texts.error(failure));
}

QString previewUrlForPort(qint64 port) { return QStringLiteral("http://127.0.0.1:") + QString::number(port); }

void openTunnelInBrowser(const QObject *context, qint64 port, const NotifyFn &notify, const UrlOpener &open,
                         const std::optional<QString> &errorMessage) {
    bool opened = false;
    try {
        const QUrl url(previewUrlForPort(port), QUrl::StrictMode);
        opened = url.isValid() && open && open(url);
    } catch (const std::exception &) {
        opened = false;
    }
    if (opened) return;
    notify(errorMessage ? *errorMessage : AppLocalizations::of(context)->tunnelOpenInBrowserFailed());
}

}  // namespace qo
