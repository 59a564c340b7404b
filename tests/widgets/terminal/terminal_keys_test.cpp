// The terminal's key rules as tables: page keys in both buffers, the copy shortcut, Alt, Shift+Enter,
// the character fallback with dead keys, and the keys handed to the emulator.

#include "widgets/terminal/terminal_keys.h"

#include "support/qt_print.h"

#include <gtest/gtest.h>

namespace qo {

void PrintTo(const TerminalKeyDecision &d, std::ostream *os) {
    *os << "kind " << static_cast<int>(d.kind) << " text " << ::testing::PrintToString(d.text) << " up " << d.up;
}

namespace {

using Kind = TerminalKeyDecision::Kind;

TEST(TerminalKeysTest, PageKeysScrollTheShellAndGoToAFullScreenProgram) {
    struct Case {
        const char *name;
        TerminalPageKey key;
        bool altBuffer, alt, ctrl, meta, shift;
        TerminalPageKeyDecision expected;
    };
    const auto remoteUp = TerminalPageKeyDecision::remote(QStringLiteral("\x1b[5~"));
    const auto remoteDown = TerminalPageKeyDecision::remote(QStringLiteral("\x1b[6~"));
    const Case cases[] = {
        {"PageUp in the shell", TerminalPageKey::up, false, false, false, false, false,
         TerminalPageKeyDecision::localScroll(true)},
        {"PageDown in the shell", TerminalPageKey::down, false, false, false, false, false,
         TerminalPageKeyDecision::localScroll(false)},
        {"Shift+PageUp in the shell still scrolls", TerminalPageKey::up, false, false, false, false, true,
         TerminalPageKeyDecision::localScroll(true)},
        {"PageUp in the alternate buffer", TerminalPageKey::up, true, false, false, false, false, remoteUp},
        {"PageDown in the alternate buffer", TerminalPageKey::down, true, false, false, false, false, remoteDown},
        {"Shift+PageUp in the alternate buffer", TerminalPageKey::up, true, false, false, false, true,
         TerminalPageKeyDecision::none()},
        {"Ctrl+PageUp in the shell", TerminalPageKey::up, false, false, true, false, false,
         TerminalPageKeyDecision::none()},
        {"Ctrl+PageUp in the alternate buffer", TerminalPageKey::up, true, false, true, false, false,
         TerminalPageKeyDecision::none()},
        {"Alt+PageDown", TerminalPageKey::down, false, true, false, false, false, TerminalPageKeyDecision::none()},
        {"Meta+PageDown", TerminalPageKey::down, true, false, false, true, false, TerminalPageKeyDecision::none()},
    };
    for (const Case &c : cases) {
        const auto d = terminalPageKeyDecision(c.key, c.altBuffer, c.alt, c.ctrl, c.meta, c.shift);
        EXPECT_EQ(d, c.expected) << c.name << ": " << d.toString().toStdString();
    }
    EXPECT_EQ(remoteUp.toString(), QStringLiteral("TerminalPageKeyDecision.remote([27, 91, 53, 126])"));
    EXPECT_EQ(TerminalPageKeyDecision::localScroll(false).toString(),
              QStringLiteral("TerminalPageKeyDecision.localScroll(up: false)"));
    EXPECT_EQ(TerminalPageKeyDecision::none().toString(), QStringLiteral("TerminalPageKeyDecision.none"));
    EXPECT_EQ(qHash(remoteUp), qHash(TerminalPageKeyDecision::remote(QStringLiteral("\x1b[5~"))));
    EXPECT_NE(TerminalPageKeyDecision::localScroll(true), TerminalPageKeyDecision::localScroll(false));
}

TEST(TerminalKeysTest, APageIsNineTenthsOfTheViewClampedToTheScrollBack) {
    EXPECT_DOUBLE_EQ(terminalPageScrollTarget(true, 1000, 0, 50, 400), 0);
    EXPECT_DOUBLE_EQ(terminalPageScrollTarget(false, 1000, 0, 50, 400), 410);
    EXPECT_DOUBLE_EQ(terminalPageScrollTarget(false, 1000, 0, 900, 400), 1000);
    EXPECT_DOUBLE_EQ(terminalPageScrollTarget(true, 1000, 0, 900, 400), 540);
}

TEST(TerminalKeysTest, TheFallbackTypesPrintableCharactersUnlessAModifierOrADeadKeyHoldsThemBack) {
    struct Case {
        const char *name;
        std::optional<QString> character;
        bool alt, ctrl, dead, meta, space;
        TerminalKeyFallback expected;
    };
    const auto insert = [](const char *s) { return TerminalKeyFallback::insert(QString::fromUtf8(s)); };
    const Case cases[] = {
        {"plain letter", QStringLiteral("a"), false, false, false, false, false, insert("a")},
        {"AltGr+7 gives a brace", QStringLiteral("{"), true, true, false, false, false, insert("{")},
        {"Alt alone", QStringLiteral("x"), true, false, false, false, false, insert("x")},
        {"Ctrl+Q", QStringLiteral("q"), false, true, false, false, false, TerminalKeyFallback::none()},
        {"Meta+a", QStringLiteral("a"), false, false, false, true, false, TerminalKeyFallback::none()},
        {"a dead circumflex alone", QStringLiteral("^"), false, false, true, false, false, TerminalKeyFallback::none()},
        {"a dead circumflex with Space", QStringLiteral("^"), false, false, true, false, true, insert("^")},
        {"Tab", QStringLiteral("\t"), false, false, false, false, false, TerminalKeyFallback::none()},
        {"Escape", QStringLiteral("\x1b"), false, false, false, false, false, TerminalKeyFallback::none()},
        {"DEL", QStringLiteral("\x7f"), false, false, false, false, false, TerminalKeyFallback::none()},
        {"no character", std::nullopt, false, false, false, false, false, TerminalKeyFallback::none()},
        {"empty character", QString(), false, false, false, false, false, TerminalKeyFallback::none()},
        {"an accented letter", QStringLiteral("é"), false, false, false, false, false, insert("é")},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(terminalKeyFallback(c.character, c.alt, c.ctrl, c.dead, c.meta, c.space), c.expected) << c.name;
    }
    EXPECT_EQ(insert("{").toString(), QStringLiteral("TerminalKeyFallback.insert([123])"));
    EXPECT_EQ(TerminalKeyFallback::none().toString(), QStringLiteral("TerminalKeyFallback.none"));
}

TEST(TerminalKeysTest, OnLinuxNoCharacterIsADeadKey) {
    for (const char *c : {"^", "`", "~", "a", "", "ab"}) {
        EXPECT_FALSE(platformDeadKeys().isDeadKeyChar(QString::fromUtf8(c))) << c;
    }
}

TEST(TerminalKeysTest, TheRuleChainDecidesEachKeyInOrder) {
    struct Case {
        const char *name;
        TerminalKeyEvent event;
        bool altBuffer;
        TerminalKeyDecision expected;
    };
    using T = TerminalKeyEvent::Type;
    const auto ev = [](int key, const char *text, bool shift = false, bool ctrl = false, bool alt = false,
                       bool meta = false, T type = T::press) {
        TerminalKeyEvent e;
        e.type = type;
        e.key = key;
        e.text = QString::fromUtf8(text);
        e.shift = shift;
        e.ctrl = ctrl;
        e.alt = alt;
        e.meta = meta;
        return e;
    };
    const TerminalKeyDecision passOn{};
    const auto type = [](const char *s) { return TerminalKeyDecision{Kind::type, QString::fromUtf8(s), false}; };
    const auto send = [](const char *s) { return TerminalKeyDecision{Kind::send, QString::fromUtf8(s), false}; };
    const TerminalKeyDecision copy{Kind::copy, {}, false};
    const TerminalKeyDecision paste{Kind::paste, {}, false};
    const Case cases[] = {
        {"Ctrl+Shift+C copies", ev(Qt::Key_C, "C", true, true), false, copy},
        {"Meta+C copies", ev(Qt::Key_C, "c", false, false, false, true), false, copy},
        {"Ctrl+C reaches the program", ev(Qt::Key_C, "\x03", false, true), false, passOn},
        {"Ctrl+Alt+Shift+C is no copy: AltGr types it", ev(Qt::Key_C, "C", true, true, true), false, type("C")},
        {"Meta+Ctrl+C is no copy", ev(Qt::Key_C, "\x03", false, true, false, true), false, passOn},
        {"Alt+x is ESC x", ev(Qt::Key_X, "x", false, false, true), false, type("\x1bx")},
        {"Alt+Shift+x is ESC X", ev(Qt::Key_X, "X", true, false, true), false, type("\x1bX")},
        {"Ctrl+Shift+V pastes", ev(Qt::Key_V, "\x16", true, true), false, paste},
        {"Shift+Insert pastes", ev(Qt::Key_Insert, "", true), false, paste},
        {"Ctrl+V reaches the program", ev(Qt::Key_V, "\x16", false, true), false, passOn},
        {"Ctrl+Alt+Shift+V is no paste", ev(Qt::Key_V, "\x16", true, true, true), false, passOn},
        {"Insert alone goes on", ev(Qt::Key_Insert, ""), false, passOn},
        {"AltGr on Linux sets no Alt: its brace is typed", ev(Qt::Key_BraceLeft, "{"), false, type("{")},
        {"Shift+Enter sends a line feed", ev(Qt::Key_Return, "\r", true), false, send("\n")},
        {"Shift+keypad Enter sends a line feed", ev(Qt::Key_Enter, "\r", true), false, send("\n")},
        {"Enter goes to the emulator", ev(Qt::Key_Return, "\r"), false, passOn},
        {"PageUp in the shell scrolls", ev(Qt::Key_PageUp, ""), false, {Kind::scrollPage, {}, true}},
        {"PageDown in the shell scrolls", ev(Qt::Key_PageDown, ""), false, {Kind::scrollPage, {}, false}},
        {"PageUp in less", ev(Qt::Key_PageUp, ""), true, send("\x1b[5~")},
        {"PageDown in less", ev(Qt::Key_PageDown, ""), true, send("\x1b[6~")},
        {"Shift+PageUp in less goes on", ev(Qt::Key_PageUp, "", true), true, passOn},
        {"Ctrl+PageUp goes on", ev(Qt::Key_PageUp, "", false, true), false, passOn},
        {"a letter is typed", ev(Qt::Key_A, "a"), false, type("a")},
        {"a capital is typed", ev(Qt::Key_A, "A", true), false, type("A")},
        {"AltGr+7", ev(Qt::Key_BraceLeft, "{", false, true, true), false, type("{")},
        {"Ctrl+Q goes on", ev(Qt::Key_Q, "\x11", false, true), false, passOn},
        {"Tab goes on", ev(Qt::Key_Tab, "\t"), false, passOn},
        {"Up goes on", ev(Qt::Key_Up, ""), false, passOn},
        {"a dead key waits", ev(Qt::Key_Dead_Circumflex, "^"), false, passOn},
        {"a dead key with Space types the accent", ev(Qt::Key_Space, "^"), false, type("^")},
        {"key-up is left alone", ev(Qt::Key_A, "a", false, false, false, false, T::release), false, passOn},
        {"a repeat types again", ev(Qt::Key_A, "a", false, false, false, false, T::repeat), false, type("a")},
    };
    const auto deadCircumflex = [](const QString &c) { return c == QLatin1String("^"); };
    for (const Case &c : cases) {
        EXPECT_EQ(decideTerminalKey(c.event, c.altBuffer, deadCircumflex), c.expected) << c.name;
    }
}

TEST(TerminalKeysTest, KeysThatAreNoCharactersMapToTheEmulatorsKeys) {
    EXPECT_EQ(terminalKeyFor(Qt::Key_Up, false), TerminalKey::up);
    EXPECT_EQ(terminalKeyFor(Qt::Key_F5, false), TerminalKey::f5);
    EXPECT_EQ(terminalKeyFor(Qt::Key_Enter, true), TerminalKey::keypadEnter);
    EXPECT_EQ(terminalKeyFor(Qt::Key_5, true), TerminalKey::keypad5);
    EXPECT_EQ(terminalKeyFor(Qt::Key_5, false), std::nullopt);
    EXPECT_EQ(terminalKeyFor(Qt::Key_A, false), std::nullopt);
}

}  // namespace
}  // namespace qo
