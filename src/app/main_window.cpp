#include "app/main_window.h"

#include "app/screen_factories.h"
#include "core/log.h"
#include "screens/commands/command_search_screen.h"
#include "screens/commands/snippets_screen.h"
#include "screens/home/desktop_home_screen.h"
#include "services/app/app_state.h"
#include "services/app/service_registry.h"
#include "services/lock/lock_controller.h"
#include "widgets/kit/page_stack.h"
#include "widgets/kit/toast.h"
#include "widgets/lock/lock_overlay.h"
#include "widgets/lock/lock_screen.h"
#include "widgets/shortcuts/keyboard_shortcuts_host.h"

#include <QCoroTask>
#include <QEvent>
#include <QPointer>

#include <exception>

namespace qo {

namespace {

const QString kComponent = QStringLiteral("MainWindow");

// The lock screen's "Disable app lock": the setting is saved off before the lock is cleared, so
// the next start is not locked again.
QCoro::Task<void> switchAppLockOff(QPointer<AppState> app) {
    if (!app) co_return;
    AppSettings settings = app->settings();
    settings.appLockEnabled = false;
    auto saving = app->updateSettings(std::move(settings));
    co_await std::move(saving);
}

template <typename F>
void guarded(const char *what, F &&work) {
    try {
        work();
    } catch (const std::exception &e) {
        debugLog(kComponent, QString::fromLatin1(what) + QStringLiteral(": ") + QString::fromUtf8(e.what()));
    }
}

}  // namespace

MainWindow::MainWindow(ServiceRegistry &registry, QWidget *parent)
    : QMainWindow(parent), m_registry(registry), m_app(registry.get<AppState>()) {
    setWindowTitle(QStringLiteral("Quillorbit"));
    setObjectName(QStringLiteral("mainWindow"));
    resize(1200, 800);
    // Screens built below look their services up through the window.
    m_registry.attachTo(this);

    auto *lock = m_registry.find<LockController>();
    m_overlay = new LockOverlay(lock, m_registry.find<BiometricService>(), this);
    const QPointer<AppState> appState(&m_app);
    m_overlay->lockScreen()->setDisableSetting([appState] { return switchAppLockOff(appState); });
    m_pages = new kit::PageStack;
    m_pages->setObjectName(QStringLiteral("pages"));

    const QPointer<MainWindow> self(this);
    ShortcutActions actions;
    actions.openQuickConnect = [self] {
        if (self) self->openQuickConnect({});
    };
    actions.openSettings = [self] {
        if (self && self->m_pages) self->m_pages->push(buildSettingsPage(self->m_registry));
    };
    actions.openCommandSearch = [self] {
        if (self && self->m_pages) self->m_pages->push(new CommandSearchScreen(self->m_app, {}));
    };
    actions.openSnippets = [self] {
        if (self && self->m_pages) self->m_pages->push(new SnippetsScreen(self->m_app, {}));
    };
    AppState *app = &m_app;
    actions.sessionCount = [app] { return static_cast<int>(app->sessions().size()); };
    actions.activeIndex = [app] { return app->activeIndex(); };
    actions.setActiveTab = [app](int index) { app->setActiveTab(index); };
    actions.sessionIdAt = [app](int index) { return app->sessions().at(index)->id; };
    actions.isConnectedAt = [app](int index) { return app->sessions().at(index)->state == SessionState::connected; };
    actions.closeSession = [app](int index) { app->closeSession(index); };

    m_home = new DesktopHomeScreen(m_app, buildDesktopHomeOptions(m_registry));
    m_shortcuts = new KeyboardShortcutsHost(m_home, std::move(actions), lock);
    m_pages->push(m_shortcuts);
    m_overlay->setContent(m_pages);
    setCentralWidget(m_overlay);

    // Messages wait while the lock screen is up: nobody could act on them.
    if (lock) connect(lock, &LockController::changed, this, [this] { guarded("messages", [&] { showNextMessage(); }); });
}

MainWindow::~MainWindow() = default;

QWidget *MainWindow::currentScreen() const {
    if (!isVisible() || !m_pages) return nullptr;
    return m_pages->top();
}

bool MainWindow::openQuickConnect(const QuickConnectInputs &inputs) {
    if (!currentScreen()) return false;
    const QPointer<DesktopHomeScreen> home(m_home);
    m_pages->push(buildQuickConnectPage(m_app, inputs, [home] {
        if (home) home->openTerminalPage(false);
    }));
    return true;
}

bool MainWindow::showMessage(const QString &text, const QString &actionText, std::function<void()> onAction,
                             std::chrono::milliseconds duration) {
    if (!currentScreen()) return false;
    m_messages.enqueue({text, actionText, std::move(onAction), duration});
    showNextMessage();
    return true;
}

void MainWindow::showNextMessage() {
    if (m_message || m_messages.isEmpty() || isAppLocked(m_registry.find<LockController>())) return;
    PendingMessage next = m_messages.dequeue();
    kit::ToastAction action{next.actionText, [run = std::move(next.onAction)] { guarded("message action", run); }};
    m_message = kit::Toast::show(this, next.text, std::move(action), next.duration);
    // A message is over once it is hidden (used, dismissed, timed out or replaced); its deletion
    // comes later.
    m_message->installEventFilter(this);
}

bool MainWindow::eventFilter(QObject *watched, QEvent *event) {
    if (watched == m_message && event->type() == QEvent::Hide) {
        m_message->removeEventFilter(this);
        m_message = nullptr;
        QMetaObject::invokeMethod(this, [this] { guarded("messages", [&] { showNextMessage(); }); }, Qt::QueuedConnection);
    }
    return QMainWindow::eventFilter(watched, event);
}

}  // namespace qo
