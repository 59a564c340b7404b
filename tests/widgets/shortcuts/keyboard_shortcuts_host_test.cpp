#include "widgets/shortcuts/keyboard_shortcuts_host.h"

#include "l10n/locale_controller.h"
#include "services/lock/lock_controller.h"
#include "support/widget_util.h"
#include "widgets/kit/confirm_dialog.h"

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace qo {
namespace {

using test::spin;

struct Session {
    QString id;
    bool connected;
};

// A text field that uses Ctrl+K itself, as an editor's "delete to the end of the line" does.
class KillLineField : public QLineEdit {
public:
    using QLineEdit::QLineEdit;
    int *handled = nullptr;

protected:
    void keyPressEvent(QKeyEvent *event) override {
        if (event->key() == Qt::Key_K && event->modifiers() == Qt::ControlModifier) {
            ++*handled;
            event->accept();
            return;
        }
        QLineEdit::keyPressEvent(event);
    }
};

// The home view with a button and a text field in it, over a list of session tabs.
struct Home {
    LocaleController locale;
    LockController lock{false};
    QList<Session> sessions;
    int active = 0;
    QStringList opened;
    QStringList closed;
    std::unique_ptr<KeyboardShortcutsHost> host;
    QPushButton *button;
    KillLineField *field;
    int fieldKeys = 0;

    Home() {
        locale.setSettingsCode(QStringLiteral("en"));
        locale.install();
        auto *view = new QWidget;
        auto *layout = new QVBoxLayout(view);
        button = new QPushButton(QStringLiteral("Hosts"), view);
        field = new KillLineField(view);
        field->handled = &fieldKeys;
        layout->addWidget(button);
        layout->addWidget(field);
        ShortcutActions a;
        a.openQuickConnect = [this] { opened << QStringLiteral("quickConnect"); };
        a.openSettings = [this] { opened << QStringLiteral("settings"); };
        a.openCommandSearch = [this] { opened << QStringLiteral("commandSearch"); };
        a.openSnippets = [this] { opened << QStringLiteral("snippets"); };
        a.sessionCount = [this] { return int(sessions.size()); };
        a.activeIndex = [this] { return active; };
        a.setActiveTab = [this](int i) { active = i; };
        a.sessionIdAt = [this](int i) { return sessions[i].id; };
        a.isConnectedAt = [this](int i) { return sessions[i].connected; };
        a.closeSession = [this](int i) {
            closed << sessions[i].id;
            sessions.removeAt(i);
            active = qMax(0, qMin(active, int(sessions.size()) - 1));
        };
        host = std::make_unique<KeyboardShortcutsHost>(view, a, &lock);
        host->resize(400, 300);
        host->show();
        QApplication::setActiveWindow(host.get());
        button->setFocus();
    }
    ~Home() { KeyboardShortcutsHost::newConnectionOverride = nullptr; }
    void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::ControlModifier) {
        QTest::keyClick(button, key, modifiers);
        spin();
    }
    void tabs(int n, int activeIndex = 0) {
        sessions.clear();
        for (int i = 0; i < n; ++i) sessions.append({QStringLiteral("s%1").arg(i), false});
        active = activeIndex;
    }
    QDialog *confirm() const { return test::shownDialog(host.get(), "closeTabConfirm"); }
};

TEST(KeyboardShortcutsTest, TheTable) {
    const auto table = KeyboardShortcutsHost::shortcutsFor(Qt::ControlModifier);
    ASSERT_EQ(table.size(), 16);
    const struct {
        Qt::Key key;
        ShortcutIntent intent;
        int index;
    } expected[] = {
        {Qt::Key_T, ShortcutIntent::newConnection, -1},   {Qt::Key_W, ShortcutIntent::closeTab, -1},
        {Qt::Key_Comma, ShortcutIntent::openSettings, -1}, {Qt::Key_K, ShortcutIntent::openCommandSearch, -1},
        {Qt::Key_Slash, ShortcutIntent::openSnippets, -1}, {Qt::Key_BracketRight, ShortcutIntent::nextTab, -1},
        {Qt::Key_BracketLeft, ShortcutIntent::prevTab, -1}, {Qt::Key_1, ShortcutIntent::switchTab, 0},
        {Qt::Key_9, ShortcutIntent::switchTab, 8},
    };
    for (const auto &e : expected) {
        const auto it = std::find_if(table.begin(), table.end(), [&](const ShortcutBinding &b) {
            return b.keys == QKeyCombination(Qt::ControlModifier, e.key);
        });
        ASSERT_NE(it, table.end()) << e.key;
        EXPECT_EQ(it->intent, e.intent) << e.key;
        EXPECT_EQ(it->tabIndex, e.index) << e.key;
    }
}

TEST(KeyboardShortcutsTest, TheTerminalKeepsTheShellsCtrlKeysAndTakesCtrlShiftForThem) {
    const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
    const Qt::KeyboardModifiers ctrlShift = Qt::ControlModifier | Qt::ShiftModifier;
    const struct {
        const char *what;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        std::optional<ShortcutIntent> intent;
        int index;
    } cases[] = {
        {"Ctrl+Shift+T", Qt::Key_T, ctrlShift, ShortcutIntent::newConnection, -1},
        {"Ctrl+Shift+W", Qt::Key_W, ctrlShift, ShortcutIntent::closeTab, -1},
        {"Ctrl+comma", Qt::Key_Comma, ctrl, ShortcutIntent::openSettings, -1},
        {"Ctrl+Shift+] (a brace with Shift)", Qt::Key_BraceRight, ctrlShift, ShortcutIntent::nextTab, -1},
        {"Ctrl+Shift+]", Qt::Key_BracketRight, ctrlShift, ShortcutIntent::nextTab, -1},
        {"Ctrl+Shift+[", Qt::Key_BraceLeft, ctrlShift, ShortcutIntent::prevTab, -1},
        {"Ctrl+1", Qt::Key_1, ctrl, ShortcutIntent::switchTab, 0},
        {"Ctrl+9", Qt::Key_9, ctrl, ShortcutIntent::switchTab, 8},
        {"Ctrl+T transposes in the shell", Qt::Key_T, ctrl, std::nullopt, -1},
        {"Ctrl+W rubs out a word", Qt::Key_W, ctrl, std::nullopt, -1},
        {"Ctrl+] is a control character", Qt::Key_BracketRight, ctrl, std::nullopt, -1},
        {"Ctrl+K kills the line", Qt::Key_K, ctrl, std::nullopt, -1},
        {"Ctrl+keypad 1", Qt::Key_1, ctrl | Qt::KeypadModifier, std::nullopt, -1},
        {"Ctrl+Alt+1", Qt::Key_1, ctrl | Qt::AltModifier, std::nullopt, -1},
        {"Ctrl+Shift+C is the copy", Qt::Key_C, ctrlShift, std::nullopt, -1},
    };
    for (const auto &c : cases) {
        const auto binding = KeyboardShortcutsHost::terminalShortcutFor(c.key, c.modifiers);
        ASSERT_EQ(binding.has_value(), c.intent.has_value()) << c.what;
        if (!binding) continue;
        EXPECT_EQ(binding->intent, *c.intent) << c.what;
        EXPECT_EQ(binding->tabIndex, c.index) << c.what;
    }
}

TEST(KeyboardShortcutsTest, EachPageShortcutOpensItsPage) {
    Home home;
    home.press(Qt::Key_T);
    home.press(Qt::Key_Comma);
    home.press(Qt::Key_K);
    home.press(Qt::Key_Slash);
    EXPECT_EQ(home.opened, (QStringList{QStringLiteral("quickConnect"), QStringLiteral("settings"),
                                        QStringLiteral("commandSearch"), QStringLiteral("snippets")}));
    // With the override set, Ctrl+T runs it instead.
    int overridden = 0;
    KeyboardShortcutsHost::newConnectionOverride = [&overridden] { ++overridden; };
    home.press(Qt::Key_T);
    EXPECT_EQ(overridden, 1);
    EXPECT_EQ(home.opened.size(), 4);
}

TEST(KeyboardShortcutsTest, OnlyExactlyCtrlAndTheKeyMatch) {
    Home home;
    home.tabs(3, 0);
    home.press(Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier);
    home.press(Qt::Key_T, Qt::ControlModifier | Qt::AltModifier);
    home.press(Qt::Key_T, Qt::NoModifier);
    home.press(Qt::Key_2, Qt::ControlModifier | Qt::KeypadModifier);
    EXPECT_TRUE(home.opened.isEmpty());
    EXPECT_EQ(home.active, 0);
    // A focused widget that handles a combination itself keeps it.
    home.field->setFocus();
    QTest::keyClick(home.field, Qt::Key_K, Qt::ControlModifier);
    EXPECT_EQ(home.fieldKeys, 1);
    EXPECT_TRUE(home.opened.isEmpty());
}

TEST(KeyboardShortcutsTest, TabNavigationWrapsAndStaysWithinTheTabs) {
    Home home;
    home.press(Qt::Key_BracketRight);
    home.press(Qt::Key_BracketLeft);
    home.press(Qt::Key_1);
    EXPECT_EQ(home.active, 0);

    home.tabs(3, 2);
    home.press(Qt::Key_BracketRight);
    EXPECT_EQ(home.active, 0);
    home.press(Qt::Key_BracketLeft);
    EXPECT_EQ(home.active, 2);
    home.press(Qt::Key_2);
    EXPECT_EQ(home.active, 1);
    home.press(Qt::Key_5);
    EXPECT_EQ(home.active, 1);
    home.press(Qt::Key_3);
    EXPECT_EQ(home.active, 2);
}

TEST(KeyboardShortcutsTest, WhileLockedNothingHappens) {
    Home home;
    home.tabs(3, 0);
    int overridden = 0;
    home.lock.lockNow();
    for (const Qt::Key key : {Qt::Key_T, Qt::Key_W, Qt::Key_Comma, Qt::Key_K, Qt::Key_Slash, Qt::Key_BracketRight,
                              Qt::Key_BracketLeft, Qt::Key_2}) {
        home.press(key);
    }
    KeyboardShortcutsHost::newConnectionOverride = [&overridden] { ++overridden; };
    home.press(Qt::Key_T);
    EXPECT_TRUE(home.opened.isEmpty());
    EXPECT_TRUE(home.closed.isEmpty());
    EXPECT_EQ(home.active, 0);
    EXPECT_EQ(overridden, 0);
    EXPECT_EQ(home.confirm(), nullptr);
}

TEST(KeyboardShortcutsTest, CloseTabAsksOnlyForAConnectedSession) {
    Home home;
    home.sessions = {{QStringLiteral("failed"), false}, {QStringLiteral("live"), true}};
    home.active = 0;
    home.press(Qt::Key_W);
    EXPECT_EQ(home.closed, QStringList{QStringLiteral("failed")});
    EXPECT_EQ(home.confirm(), nullptr);

    // Connected: Cancel and Escape keep the tab; Close closes it.
    home.press(Qt::Key_W);
    // The kit's confirmation, as every other question of the program.
    auto *dialog = qobject_cast<kit::ConfirmDialog *>(home.confirm());
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Close this tab?"));
    EXPECT_EQ(dialog->textLabel()->text(), QStringLiteral("The session will be disconnected."));
    EXPECT_TRUE(dialog->cancelButton()->isDefault()) << "Enter alone keeps the tab";
    QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
    spin();
    home.press(Qt::Key_W);
    ASSERT_NE(home.confirm(), nullptr);
    QTest::keyClick(home.confirm(), Qt::Key_Escape);
    spin();
    EXPECT_EQ(home.closed.size(), 1);

    home.press(Qt::Key_W);
    ASSERT_NE(home.confirm(), nullptr);
    auto *again = qobject_cast<kit::ConfirmDialog *>(home.confirm());
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->primaryButton()->text(), QStringLiteral("Close"));
    QTest::mouseClick(again->primaryButton(), Qt::LeftButton);
    spin();
    EXPECT_EQ(home.closed, (QStringList{QStringLiteral("failed"), QStringLiteral("live")}));
}

TEST(KeyboardShortcutsTest, ATabClosedWhileTheDialogWasOpenIsNotClosedAgain) {
    Home home;
    home.sessions = {{QStringLiteral("a"), true}, {QStringLiteral("b"), true}};
    home.active = 0;
    home.press(Qt::Key_W);
    ASSERT_NE(home.confirm(), nullptr);
    home.sessions.removeAt(0);  // closed by other means
    QTest::mouseClick(qobject_cast<kit::ConfirmDialog *>(home.confirm())->primaryButton(), Qt::LeftButton);
    spin();
    EXPECT_TRUE(home.closed.isEmpty());
    EXPECT_EQ(home.sessions.size(), 1);
}

}  // namespace
}  // namespace qo
