#include "app/lifecycle_hooks.h"

#include "app/detached_task.h"
#include "core/log.h"
#include "l10n/locale_controller.h"
#include "services/app/app_state.h"
#include "services/app/service_registry.h"
#include "services/session/terminal_messages.h"

#include <QCloseEvent>
#include <QCoroSignal>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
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
    if (m_window) m_window->removeEventFilter(this);
    if (m_question) m_question->deleteLater();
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

bool LifecycleHooks::eventFilter(QObject *watched, QEvent *event) {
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
    if (!m_asking) runDetached(handleExitRequest(), kComponent, QStringLiteral("exit request"));
    return true;
}

QCoro::Task<void> LifecycleHooks::handleExitRequest() {
    m_asking = true;
    QPointer<LifecycleHooks> self(this);
    bool quit = false;
    try {
        if (m_confirmation) {
            quit = co_await m_confirmation();
        } else {
            quit = co_await confirmExitWithLiveSessions();
        }
    } catch (const std::exception &e) {
        // A question that could not be asked keeps the program and its sessions as they are.
        debugLog(kComponent, QStringLiteral("exit question: ") + QString::fromUtf8(e.what()));
        quit = false;
    }
    if (!self) co_return;
    m_asking = false;
    Q_EMIT exitAnswered(quit);
    if (!quit) co_return;
    // This close cannot be turned down any more.
    m_exitConfirmed = true;
    if (m_window) {
        m_window->close();
    } else {
        QCoreApplication::quit();
    }
}

QCoro::Task<bool> LifecycleHooks::confirmExitWithLiveSessions() {
    // A window that is not shown has nobody to ask.
    if (!m_window || !m_window->isVisible()) co_return true;
    const auto texts = m_locale.catalogue();
    auto *box = new QMessageBox(m_window);
    m_question = box;
    box->setIcon(QMessageBox::Question);
    box->setWindowTitle(texts->exitConfirmTitle());
    box->setText(texts->exitConfirmBody());
    QPushButton *cancel = box->addButton(texts->actionCancel(), QMessageBox::RejectRole);
    QPushButton *quit = box->addButton(texts->actionExit(), QMessageBox::AcceptRole);
    box->setEscapeButton(cancel);
    box->setDefaultButton(quit);
    box->setWindowModality(Qt::WindowModal);
    box->open();
    quit->setFocus();
    QPointer<QMessageBox> guard(box);
    co_await qCoro(box, &QDialog::finished);
    if (!guard) co_return false;
    const bool answer = box->clickedButton() == quit;
    box->deleteLater();
    co_return answer;
}

}  // namespace qo
