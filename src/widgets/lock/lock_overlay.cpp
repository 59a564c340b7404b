#include "widgets/lock/lock_overlay.h"

#include "services/lock/lock_controller.h"
#include "widgets/lock/lock_screen.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QLineEdit>
#include <QTimer>

namespace qo {

namespace {

bool isInputEvent(QEvent::Type type) {
    switch (type) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
    case QEvent::ContextMenu:
    case QEvent::InputMethod:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
    case QEvent::NativeGesture:
    case QEvent::Gesture:
        return true;
    default:
        return false;
    }
}

}  // namespace

LockOverlay::LockOverlay(LockController *controller, BiometricService *biometric, QWidget *parent)
    : QWidget(parent), m_controller(controller), m_lockScreen(new LockScreen(controller, biometric, this)) {
    setObjectName(QStringLiteral("lockOverlay"));
    m_lockScreen->hide();
    connect(controller, &LockController::changed, this, &LockOverlay::apply);
    apply();
}

LockOverlay::~LockOverlay() {
    if (m_engaged) qApp->removeEventFilter(this);
}

void LockOverlay::setContent(QWidget *content) {
    if (m_content) m_content->deleteLater();
    m_content = content;
    if (!content) return;
    content->setParent(this);
    content->setGeometry(rect());
    content->show();
    m_lockScreen->raise();
}

void LockOverlay::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    if (m_content) m_content->setGeometry(rect());
    m_lockScreen->setGeometry(rect());
}

void LockOverlay::apply() {
    if (isAppLocked(m_controller)) {
        engage();
    } else {
        release();
    }
}

bool LockOverlay::putAway(QWidget *top) {
    if (top == window() || belongsToLockScreen(top) || m_hiddenWindows.contains(top)) return false;
    if (!qobject_cast<QDialog *>(top) && top->windowType() != Qt::Dialog && top->windowType() != Qt::Tool) return false;
    m_hiddenWindows.append(top);
    top->hide();
    return true;
}

bool LockOverlay::belongsToLockScreen(const QObject *object) const {
    for (const QObject *o = object; o; o = o->parent()) {
        if (o == m_lockScreen) return true;
    }
    return false;
}

void LockOverlay::engage() {
    if (!m_engaged) {
        m_engaged = true;
        // Where the keyboard was goes back there with the unlock.
        QWidget *focus = QApplication::focusWidget();
        m_focusBefore = focus && !belongsToLockScreen(focus) ? focus : nullptr;
        qApp->installEventFilter(this);
        connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) {
            if (now && !belongsToLockScreen(now)) {
                QTimer::singleShot(0, this, [this] {
                    if (m_engaged) m_lockScreen->passwordField()->setFocus(Qt::OtherFocusReason);
                });
            }
        });
        // Dialogs and popups that were open stay open, out of sight and out of reach, until the
        // unlock; hiding them also lifts their modality, so the lock screen takes input.
        if (QWidget *popup = QApplication::activePopupWidget()) popup->close();
        for (QWidget *top : QApplication::topLevelWidgets()) {
            if (top->isVisible()) putAway(top);
        }
    }
    m_lockScreen->setGeometry(rect());
    m_lockScreen->show();
    m_lockScreen->raise();
    if (QWidget *w = window()) w->activateWindow();
    m_lockScreen->passwordField()->setFocus(Qt::OtherFocusReason);
}

void LockOverlay::release() {
    m_lockScreen->hide();
    if (!m_engaged) return;
    m_engaged = false;
    qApp->removeEventFilter(this);
    disconnect(qApp, &QApplication::focusChanged, this, nullptr);
    const auto hidden = std::exchange(m_hiddenWindows, {});
    for (const QPointer<QWidget> &w : hidden) {
        if (w) w->show();
    }
    if (m_focusBefore && m_focusBefore->isVisible()) {
        m_focusBefore->setFocus(Qt::OtherFocusReason);
    } else if (m_content) {
        // The first widget of the content that takes focus, so that keys reach its pages again.
        QWidget *next = m_content->nextInFocusChain();
        while (next && next != m_content && !(m_content->isAncestorOf(next) && next->isVisible()
                                               && (next->focusPolicy() & Qt::TabFocus))) {
            next = next->nextInFocusChain();
        }
        (next && next != m_content ? next : m_content.data())->setFocus(Qt::OtherFocusReason);
    }
    m_focusBefore = nullptr;
}

bool LockOverlay::eventFilter(QObject *watched, QEvent *event) {
    // A dialog that opens while locked would take the input from the lock screen: it waits hidden.
    if (m_engaged && event->type() == QEvent::Show && watched->isWidgetType()) {
        auto *widget = static_cast<QWidget *>(watched);
        if (widget->isWindow() && !belongsToLockScreen(widget)) {
            QPointer<QWidget> guard(widget);
            QTimer::singleShot(0, this, [this, guard] {
                if (guard && m_engaged && guard->isVisible()) putAway(guard);
            });
        }
    }
    if (m_engaged && isInputEvent(event->type()) && !belongsToLockScreen(watched)) {
        // Windows pass input on to their widgets; the widget level decides.
        if (watched->isWidgetType() || event->type() == QEvent::Shortcut || event->type() == QEvent::ShortcutOverride) {
            event->accept();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace qo
