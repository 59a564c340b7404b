#include "app/lifecycle_hooks.h"

#include "services/monitor/app_fleet_service.h"

#include "app/detached_task.h"
#include "core/log.h"
#include "l10n/locale_controller.h"
#include "services/app/app_state.h"
#include "services/app/service_registry.h"
#include "services/session/terminal_messages.h"
#include "widgets/kit/confirm_dialog.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

namespace qo {

namespace {

const QString kComponent = QStringLiteral("LifecycleHooks");

}  // namespace

LifecycleHooks::LifecycleHooks(QWidget &window, ServiceRegistry &registry, LocaleController &locale, QObject *parent)
    : QObject(parent), m_window(&window), m_registry(registry), m_locale(locale) {
    window.installEventFilter(this);
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, &LifecycleHooks::onApplicationStateChanged);
    connect(&locale, &LocaleController::languageChanged, this, &LifecycleHooks::onLanguageChanged);
    onLanguageChanged();
}

LifecycleHooks::~LifecycleHooks() {
    m_disposing = true;
    if (m_window) m_window->removeEventFilter(this);
    // A question still open is answered "stay" so that its waiting request ends here, quietly.
    if (m_question) {
        m_question->reject();
        delete m_question;
    }
}

AppState &LifecycleHooks::appState() const { return m_registry.get<AppState>(); }

void LifecycleHooks::onLanguageChanged() {
    try {
        if (const auto catalogue = m_locale.catalogue()) appState().setTerminalMessages(TerminalMessages::from(*catalogue));
    } catch (const std::exception &e) {
        debugLog(kComponent, QStringLiteral("terminal texts: ") + QString::fromUtf8(e.what()));
    }
}

void LifecycleHooks::onApplicationStateChanged(Qt::ApplicationState state) {
    // Only coming back to the foreground matters here; AppState throttles these runs itself.
    if (state != Qt::ApplicationActive) return;
    try {
        runDetached(appState().autoSyncSftpUploads(/*openMissing=*/false, /*fromForeground=*/true), kComponent,
                    QStringLiteral("tracked uploads"));
    } catch (const std::exception &e) {
        debugLog(kComponent, QStringLiteral("tracked uploads: ") + QString::fromUtf8(e.what()));
    }
}

bool LifecycleHooks::hasLiveSessions() const {
    for (const auto &session : appState().sessions()) {
        if (session->state == SessionState::connected) return true;
    }
    return false;
}

void LifecycleHooks::onWindowShown(bool shown) {
    // The fleet pauses while nobody can see it. Qt on X11 only reports active and inactive, so a
    // minimised or hidden window counts as hidden and its return as resumed.
    if (m_windowShown == shown) return;
    m_windowShown = shown;
    try {
        if (auto *fleet = dynamic_cast<AppFleetService *>(m_registry.find<FleetService>())) {
            fleet->didChangeAppLifecycleState(shown ? AppLifecycleState::resumed : AppLifecycleState::hidden);
        }
    } catch (const std::exception &e) {
        debugLog(kComponent, QStringLiteral("fleet lifecycle: ") + QString::fromUtf8(e.what()));
    }
}

bool LifecycleHooks::eventFilter(QObject *watched, QEvent *event) {
    if (watched == m_window) {
        switch (event->type()) {
        case QEvent::Hide: onWindowShown(false); break;
        case QEvent::Show: onWindowShown(!m_window->isMinimized()); break;
        case QEvent::WindowStateChange: onWindowShown(m_window->isVisible() && !m_window->isMinimized()); break;
        default: break;
        }
    }
    if (watched != m_window || event->type() != QEvent::Close || m_exitConfirmed) return false;
    bool ask = false;
    try {
        ask = hasLiveSessions();
    } catch (const std::exception &e) {
        // Without AppState there is nothing to lose by quitting.
        debugLog(kComponent, QStringLiteral("exit: ") + QString::fromUtf8(e.what()));
    }
    if (!ask) {
        Q_EMIT exitAnswered(true);
        return false;
    }
    event->ignore();
    if (!m_asking) startExitRequest();
    return true;
}

void LifecycleHooks::startExitRequest() {
    m_asking = true;
    if (m_confirmation) {
        runDetached(askThroughConfirmation(), kComponent, QStringLiteral("exit request"));
    } else {
        askWithQuestion();
    }
}

QCoro::Task<void> LifecycleHooks::askThroughConfirmation() {
    QPointer<LifecycleHooks> self(this);
    bool quit = false;
    try {
        quit = co_await m_confirmation();
    } catch (const std::exception &e) {
        // A question that could not be asked keeps the program and its sessions as they are.
        debugLog(kComponent, QStringLiteral("exit question: ") + QString::fromUtf8(e.what()));
        quit = false;
    }
    if (!self || m_disposing) co_return;
    finishExitRequest(quit);
}

void LifecycleHooks::askWithQuestion() {
    // A window that is not shown has nobody to ask.
    if (!m_window || !m_window->isVisible()) {
        QTimer::singleShot(0, this, [this] { finishExitRequest(true); });
        return;
    }
    const auto texts = m_locale.catalogue();
    // Quit is the primary answer and holds the first focus; Escape and the window's close button
    // count as Cancel.
    kit::ConfirmOptions options;
    options.title = texts->exitConfirmTitle();
    options.text = texts->exitConfirmBody();
    options.primary = texts->actionExit();
    options.cancel = texts->actionCancel();
    options.primaryFocused = true;
    auto *box = new kit::ConfirmDialog(m_window, options);
    m_question = box;
    box->setWindowModality(Qt::WindowModal);
    connect(box, &QDialog::finished, this, [this, box](int result) {
        const bool answer = result == QDialog::Accepted;
        box->deleteLater();
        if (!m_disposing) finishExitRequest(answer);
    });
    box->open();
    box->primaryButton()->setFocus();
}

void LifecycleHooks::finishExitRequest(bool quit) {
    try {
        m_asking = false;
        Q_EMIT exitAnswered(quit);
        if (!quit) return;
        // This close cannot be turned down any more.
        m_exitConfirmed = true;
        if (m_window) {
            m_window->close();
        } else {
            QCoreApplication::quit();
        }
    } catch (const std::exception &e) {
        debugLog(kComponent, QStringLiteral("exit: ") + QString::fromUtf8(e.what()));
    }
}

}  // namespace qo
