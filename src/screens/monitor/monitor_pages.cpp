#include "screens/monitor/monitor_pages.h"

#include "core/log.h"
#include "screens/monitor/monitor_view.h"
#include "services/app/service_registry.h"
#include "services/monitor/exec_text_channel.h"
#include "services/monitor/fleet_connection_opener.h"
#include "services/session/ssh_service.h"
#include "widgets/kit/page_stack.h"

#include <QCoreApplication>
#include <QCoroFuture>
#include <QCoroTask>
#include <QFuture>
#include <QHBoxLayout>
#include <QPointer>
#include <QPromise>
#include <QVBoxLayout>

namespace qo {

namespace {

const QString kComponent = QStringLiteral("monitor");

}  // namespace

ChannelFunction sessionMonitorChannel(std::shared_ptr<SSHSession> session) {
    return [session](QString command) -> QCoro::Task<TextStreamPtr> {
        if (!session->client) {
            auto empty = TextStreamSource::create();
            empty->close();
            co_return empty;
        }
        auto opening = execTextChannel(session->client, std::move(command));
        co_return co_await std::move(opening);
    };
}

MonitorPanel::MonitorPanel(std::shared_ptr<SSHSession> session, SSHService &ssh, MonitorServices services,
                           QWidget *parent)
    : QWidget(parent), m_session(std::move(session)) {
    setObjectName(QStringLiteral("monitor-panel"));
    QPointer<SSHService> service(&ssh);
    std::shared_ptr<SSHSession> s = m_session;
    MonitorController::DetectOs detect = [service, s]() -> QCoro::Task<RemoteOs> {
        // Without an SSH client there is no shell to ask; the collector then gets an empty stream.
        if (!s->client || !service) co_return RemoteOs::posix;
        auto probing = answeredRemoteOs(service->remoteOsProbe(), RemoteOsProbe::routeKey(s->connection),
                                        sshExecRunner(s->client.get()));
        co_return co_await std::move(probing);
    };
    m_controller = std::make_unique<MonitorController>(sessionMonitorChannel(m_session), std::move(detect));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    m_view = new MonitorView(*m_controller, m_session->connection, /*embedded=*/true, services, this);
    column->addWidget(m_view);
    [](MonitorController *controller) -> QCoro::Task<void> {
        try {
            auto starting = controller->start(2);
            co_await std::move(starting);
        } catch (const std::exception &e) {
            debugLog(kComponent, QStringLiteral("panel start: ") + QString::fromUtf8(e.what()));
        }
    }(m_controller.get());
}

MonitorPanel::~MonitorPanel() {
    delete m_view;
    m_view = nullptr;
    [](std::unique_ptr<MonitorController> controller) -> QCoro::Task<void> {
        auto disposing = controller->dispose();
        co_await std::move(disposing);
    }(std::move(m_controller));
}

QCoro::Task<void> openFleetMonitor(QWidget *context, FleetHostPtr host, FleetService *fleet) {
    if (!context || !host) co_return;
    if (!fleet) {
        if (ServiceRegistry *r = ServiceRegistry::of(context)) fleet = r->find<FleetService>();
    }
    kit::PageStack *stack = kit::pageStackOf(context);
    if (!stack) co_return;
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("monitor-page"));
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *bar = new QHBoxLayout;
    bar->setContentsMargins(8, 8, 8, 0);
    bar->addWidget(new kit::BackButton(page));
    bar->addStretch();
    column->addLayout(bar);
    column->addWidget(
        new MonitorView(*host->controller, host->connection, /*embedded=*/false, MonitorServices::of(context), page));
    QPointer<FleetService> guard(fleet);
    QPointer<QWidget> shown(page);
    stack->push(page);
    const QString id = host->connection.id;
    if (guard) {
        auto opening = guard->setDetail(id, true);
        co_await std::move(opening);
    }
    if (shown) {
        // Told through a promise: an awaited signal of the page itself would be lost with the page.
        auto gone = std::make_shared<QPromise<void>>();
        gone->start();
        QObject::connect(page, &QObject::destroyed, qApp, [gone] { gone->finish(); });
        QFuture<void> closed = gone->future();
        co_await closed;
    }
    if (guard) {
        auto closing = guard->setDetail(id, false);
        co_await std::move(closing);
    }
}

}  // namespace qo
