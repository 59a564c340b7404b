#include "screens/agents/kelpo_hooks.h"

#include "l10n/app_localizations.h"
#include "screens/agents/kelpo_live_pane.h"
#include "screens/agents/kelpo_panel_screen.h"
#include "screens/screen_parts.h"
#include "services/kelpo/kelpo_live_channel.h"
#include "services/kelpo/kelpo_ssh_runner.h"
#include "services/session/ssh_session.h"
#include "widgets/kit/page_stack.h"
#include "widgets/kit/toast.h"

#include <QCoroTask>
#include <QPointer>

namespace qo {

namespace {

const QString kComponent = QStringLiteral("KelpoHooks");

}  // namespace

void openKelpoPanel(AppState &app, const std::shared_ptr<SSHSession> &session, QWidget *from, Clock &clock) {
    if (!session || !session->client || !from) return;
    std::weak_ptr<SshClient> client = session->client;
    auto control = std::make_shared<KelpoControl>(kelpoSshRunner(client), KelpoControl::kTimeout, clock);
    auto holder = std::make_shared<QPointer<QWidget>>();
    auto *panel = new KelpoPanelScreen(
        control, session->connection.id,
        [client, holder](const KelpoAgent &agent) {
            if (QWidget *page = *holder) launchGuarded(openKelpoLivePane(client.lock(), agent, page), kComponent);
        },
        &app, clock);
    *holder = panel;
    pushPage(from, panel);
}

QCoro::Task<void> openKelpoLivePane(std::shared_ptr<SshClient> client, KelpoAgent agent, QWidget *from) {
    if (!client) co_return;
    QPointer<QWidget> origin(from);
    std::unique_ptr<KelpoLiveChannel> opened;
    try {
        auto opening = KelpoLiveChannel::open(client, agent.paneId);
        opened = co_await std::move(opening);
    } catch (const std::exception &) {
        if (origin) kit::Toast::show(origin, AppLocalizations::of()->kelpoActionFailed());
        co_return;
    }
    if (!origin) co_return;  // the channel closes with `opened`
    // The page owns the channel; closing it is done once, by whichever comes first.
    KelpoLiveChannel *live = opened.release();
    auto pageGuard = std::make_shared<QPointer<QWidget>>();
    auto *pane = new KelpoLivePane([live](const QString &line) { live->sendControl(line); },
                                   [live, pageGuard] {
                                       live->closeChannel();
                                       if (QWidget *page = *pageGuard) closePage(page);
                                   });
    QWidget *page = pageFrame(agent.target(), pane, {});
    page->setObjectName(QStringLiteral("kelpo-live-page"));
    *pageGuard = page;
    live->setParent(page);
    QObject::connect(live, &KelpoLiveChannel::frame, pane, &KelpoLivePane::showFrame);
    QObject::connect(live, &KelpoLiveChannel::streamClosed, pane, &KelpoLivePane::endStream);
    QObject::connect(live, &KelpoLiveChannel::failed, pane, &KelpoLivePane::endStream);
    // Leaving the page closes the channel at once, not only when the page is deleted later.
    if (kit::PageStack *stack = pageStackOf(origin)) {
        QPointer<QWidget> shown(page);
        QObject::connect(stack, &kit::PageStack::topChanged, live, [live, stack, shown] {
            if (!shown || stack->indexOf(shown) < 0) live->closeChannel();
        });
    }
    pushPage(origin, page);
}

}  // namespace qo
