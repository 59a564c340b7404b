#include "widgets/shortcuts/keyboard_shortcuts_host.h"

#include "core/log.h"
#include "l10n/app_localizations.h"
#include "services/lock/lock_controller.h"
#include "widgets/dialog_kit.h"
#include "widgets/kit/confirm_dialog.h"

#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QVBoxLayout>

namespace qo {

std::function<void()> KeyboardShortcutsHost::newConnectionOverride;

namespace {

void call(const std::function<void()> &action) {
    if (action) action();
}

}  // namespace

QList<ShortcutBinding> KeyboardShortcutsHost::shortcutsFor(Qt::KeyboardModifier modifier) {
    QList<ShortcutBinding> table{
        {QKeyCombination(modifier, Qt::Key_T), ShortcutIntent::newConnection},
        {QKeyCombination(modifier, Qt::Key_W), ShortcutIntent::closeTab},
        {QKeyCombination(modifier, Qt::Key_Comma), ShortcutIntent::openSettings},
        {QKeyCombination(modifier, Qt::Key_K), ShortcutIntent::openCommandSearch},
        {QKeyCombination(modifier, Qt::Key_Slash), ShortcutIntent::openSnippets},
        {QKeyCombination(modifier, Qt::Key_BracketRight), ShortcutIntent::nextTab},
        {QKeyCombination(modifier, Qt::Key_BracketLeft), ShortcutIntent::prevTab},
    };
    for (int i = 0; i < 9; ++i) {
        table.append({QKeyCombination(modifier, static_cast<Qt::Key>(Qt::Key_1 + i)), ShortcutIntent::switchTab, i});
    }
    return table;
}

std::optional<ShortcutBinding> KeyboardShortcutsHost::terminalShortcutFor(int key, Qt::KeyboardModifiers modifiers) {
    const QKeyCombination ctrl(Qt::ControlModifier, static_cast<Qt::Key>(key));
    if (modifiers == Qt::ControlModifier) {
        if (key == Qt::Key_Comma) return ShortcutBinding{ctrl, ShortcutIntent::openSettings};
        if (key >= Qt::Key_1 && key <= Qt::Key_9) {
            return ShortcutBinding{ctrl, ShortcutIntent::switchTab, key - Qt::Key_1};
        }
        return std::nullopt;
    }
    if (modifiers != (Qt::ControlModifier | Qt::ShiftModifier)) return std::nullopt;
    const QKeyCombination shifted(Qt::ControlModifier | Qt::ShiftModifier, static_cast<Qt::Key>(key));
    switch (key) {
    case Qt::Key_T: return ShortcutBinding{shifted, ShortcutIntent::newConnection};
    case Qt::Key_W: return ShortcutBinding{shifted, ShortcutIntent::closeTab};
    // With Shift held, layouts report the bracket or the brace on that key.
    case Qt::Key_BracketRight:
    case Qt::Key_BraceRight: return ShortcutBinding{shifted, ShortcutIntent::nextTab};
    case Qt::Key_BracketLeft:
    case Qt::Key_BraceLeft: return ShortcutBinding{shifted, ShortcutIntent::prevTab};
    default: return std::nullopt;
    }
}

KeyboardShortcutsHost::KeyboardShortcutsHost(QWidget *child, ShortcutActions actions, LockController *lock,
                                             QWidget *parent)
    : QWidget(parent), m_child(child), m_actions(std::move(actions)), m_lock(lock) {
    setObjectName(QStringLiteral("keyboardShortcutsHost"));
    if (child) {
        child->setParent(this);
        child->show();
    }
}

void KeyboardShortcutsHost::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    if (m_child) m_child->setGeometry(rect());
}

void KeyboardShortcutsHost::keyPressEvent(QKeyEvent *event) {
    // Exactly Ctrl and the key: another modifier held as well (Shift, Alt, the keypad) is no match.
    if (event->modifiers() == Qt::ControlModifier) {
        const QKeyCombination pressed(Qt::ControlModifier, static_cast<Qt::Key>(event->key()));
        for (const ShortcutBinding &binding : shortcutsFor(Qt::ControlModifier)) {
            if (binding.keys != pressed) continue;
            event->accept();
            try {
                run(binding);
            } catch (const std::exception &e) {
                debugLog(QStringLiteral("shortcuts"), QString::fromUtf8(e.what()));
            }
            return;
        }
    }
    QWidget::keyPressEvent(event);
}

void KeyboardShortcutsHost::run(const ShortcutBinding &binding) {
    if (isAppLocked(m_lock)) return;
    const int n = m_actions.sessionCount ? m_actions.sessionCount() : 0;
    const int active = m_actions.activeIndex ? m_actions.activeIndex() : 0;
    const auto select = [this](int index) {
        if (m_actions.setActiveTab) m_actions.setActiveTab(index);
    };
    switch (binding.intent) {
    case ShortcutIntent::newConnection:
        call(newConnectionOverride ? newConnectionOverride : m_actions.openQuickConnect);
        break;
    case ShortcutIntent::closeTab:
        closeActiveTab();
        break;
    case ShortcutIntent::openSettings:
        call(m_actions.openSettings);
        break;
    case ShortcutIntent::openCommandSearch:
        call(m_actions.openCommandSearch);
        break;
    case ShortcutIntent::openSnippets:
        call(m_actions.openSnippets);
        break;
    case ShortcutIntent::nextTab:
        if (n > 0) select((active + 1) % n);
        break;
    case ShortcutIntent::prevTab:
        if (n > 0) select((active + n - 1) % n);
        break;
    case ShortcutIntent::switchTab:
        if (binding.tabIndex >= 0 && binding.tabIndex < n) select(binding.tabIndex);
        break;
    }
}

QCoro::Task<void> KeyboardShortcutsHost::closeActiveTab() {
    QPointer<KeyboardShortcutsHost> self(this);
    const ShortcutActions &a = m_actions;
    const int n = a.sessionCount ? a.sessionCount() : 0;
    const int active = a.activeIndex ? a.activeIndex() : -1;
    if (n == 0 || active < 0 || active >= n || !a.sessionIdAt || !a.closeSession) co_return;
    const QString id = a.sessionIdAt(active);
    if (a.isConnectedAt && a.isConnectedAt(active)) {
        const auto texts = AppLocalizations::of(this);
        kit::ConfirmOptions options;
        options.title = texts->closeTabConfirmTitle();
        options.text = texts->closeTabConfirmBody();
        options.primary = texts->actionClose();
        auto *dialog = new kit::ConfirmDialog(this, options);
        dialog->setObjectName(QStringLiteral("closeTabConfirm"));
        const std::optional<int> answer = co_await runDialog(dialog);
        if (answer != QDialog::Accepted || !self) co_return;
    }
    // The list may have changed while the dialog was open: find the session again.
    const int count = m_actions.sessionCount();
    for (int i = 0; i < count; ++i) {
        if (m_actions.sessionIdAt(i) == id) {
            m_actions.closeSession(i);
            co_return;
        }
    }
}

}  // namespace qo
