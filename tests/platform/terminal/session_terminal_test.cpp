#include "platform/terminal/session_terminal.h"
#include "support/qt_print.h"

#include <gtest/gtest.h>

#include <vector>

namespace qo {
namespace {

TEST(SessionTerminal, WheelIsReportedInTheReportModeOfTheProgram) {
    struct Case {
        const char *modes;
        MouseButton button;
        CellOffset at;
        QString sent;
    };
    const QChar nul(0);
    const std::vector<Case> cases = {
        {"\x1b[?1000;1006h", MouseButton::wheelDown, {0, 0}, "\x1b[<65;1;1M"},
        {"\x1b[?1002;1006h", MouseButton::wheelUp, {4, 9}, "\x1b[<64;5;10M"},
        {"\x1b[?1003;1015h", MouseButton::wheelUp, {4, 9}, "\x1b[96;5;10M"},
        {"\x1b[?1000;1015h", MouseButton::wheelDown, {0, 0}, "\x1b[97;1;1M"},
        {"\x1b[?1000h", MouseButton::wheelUp, {0, 0}, QStringLiteral("\x1b[M`!!")},
        {"\x1b[?1000h", MouseButton::wheelDown, {222, 1}, QStringLiteral("\x1b[Ma") + QChar(255) + QChar('"')},
        // A one-based coordinate beyond 223 cannot be written in the normal encoding: NUL.
        {"\x1b[?1000h", MouseButton::wheelDown, {300, 0}, QStringLiteral("\x1b[Ma") + nul + QChar('!')},
        {"\x1b[?1000;1005h", MouseButton::wheelDown, {300, 0}, QStringLiteral("\x1b[Ma") + QChar(333) + QChar('!')},
        {"\x1b[?1000;1005h", MouseButton::wheelDown, {2015, 2014}, QStringLiteral("\x1b[Ma") + nul + QChar(2047)},
    };
    for (const Case &c : cases) {
        SessionTerminal t(1000, 400, 40);
        QString sent;
        t.onInput = [&](const QString &s) { sent += s; };
        t.write(QByteArray(c.modes));
        // The button state is not consulted: a release reports as well.
        EXPECT_TRUE(t.mouseInput(c.button, MouseButtonState::up, c.at)) << c.modes;
        EXPECT_EQ(sent, c.sent) << c.modes << " at " << c.at.x;
    }
}

TEST(SessionTerminal, WheelTypesArrowKeysWhenTheProgramDoesNotTrackPressAndRelease) {
    struct Case {
        const char *modes;
        MouseButton button;
        QString sent;
    };
    const std::vector<Case> cases = {
        {"", MouseButton::wheelUp, "\x1b[A"},
        {"", MouseButton::wheelDown, "\x1b[B"},
        {"\x1b[?1h", MouseButton::wheelUp, "\x1bOA"},
        // Click-only tracking does not report the wheel.
        {"\x1b[?9h", MouseButton::wheelDown, "\x1b[B"},
        {"\x1b[?1000h\x1b[?1000l", MouseButton::wheelUp, "\x1b[A"},
    };
    for (const Case &c : cases) {
        SessionTerminal t(1000, 80, 24);
        QString sent;
        t.onInput = [&](const QString &s) { sent += s; };
        t.write(QByteArray(c.modes));
        EXPECT_TRUE(t.mouseInput(c.button, MouseButtonState::down, {3, 3})) << c.modes;
        EXPECT_EQ(sent, c.sent) << c.modes;
    }
}

TEST(SessionTerminal, RightButtonIsNeverTakenAndSidewaysWheelDoesNothing) {
    for (const char *modes : {"", "\x1b[?1000;1006h"}) {
        SessionTerminal t(1000, 80, 24);
        QString sent;
        t.onInput = [&](const QString &s) { sent += s; };
        t.write(QByteArray(modes));
        EXPECT_FALSE(t.mouseInput(MouseButton::right, MouseButtonState::down, {1, 1})) << modes;
        EXPECT_TRUE(t.mouseInput(MouseButton::wheelLeft, MouseButtonState::down, {1, 1})) << modes;
        EXPECT_TRUE(t.mouseInput(MouseButton::wheelRight, MouseButtonState::down, {1, 1})) << modes;
        EXPECT_EQ(sent, QString()) << modes;
    }
}

TEST(SessionTerminal, OtherButtonsGoToTheBaseTerminal) {
    SessionTerminal t(1000, 80, 24);
    QString sent;
    t.onInput = [&](const QString &s) { sent += s; };
    EXPECT_FALSE(t.mouseInput(MouseButton::left, MouseButtonState::down, {1, 1}));
    t.write(QByteArray("\x1b[?1000;1006h"));
    EXPECT_TRUE(t.mouseInput(MouseButton::left, MouseButtonState::down, {1, 1}));
    EXPECT_EQ(sent, "\x1b[<0;2;2M");
}

TEST(SessionTerminal, HeightIsClampedToTheScrollbackLimit) {
    SessionTerminal fleet(64, 80, 24);
    std::vector<int> reported;
    fleet.onResize = [&](int c, int r, int, int) { reported = {c, r}; };
    fleet.resize(120, 100, 1200, 2000);
    EXPECT_EQ(fleet.rows(), 64);
    EXPECT_EQ(fleet.columns(), 120);
    EXPECT_EQ(reported, (std::vector<int>{120, 64}));
    fleet.resize(120, 30);
    EXPECT_EQ(fleet.rows(), 30);

    SessionTerminal small(10, 80, 24);
    EXPECT_EQ(small.rows(), 10);
}

}  // namespace
}  // namespace qo
