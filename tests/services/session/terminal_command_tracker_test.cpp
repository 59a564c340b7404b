#include "services/session/terminal_command_tracker.h"
#include "support/qt_print.h"

#include <gtest/gtest.h>

#include <vector>

namespace qo {
namespace {

QString esc(const char *rest) { return QStringLiteral("\x1b") + QString::fromLatin1(rest); }

TEST(TerminalCommandTracker, RebuildsTypedCommandLines) {
    struct Case {
        const char *name;
        std::vector<QString> feeds;
        QStringList commands;
    };
    const std::vector<Case> cases = {
        {"a command", {"ls -la\r"}, {"ls -la"}},
        {"only blanks", {"  \r"}, {}},
        {"surrounding blanks are trimmed", {"  uptime \t\n"}, {"uptime"}},
        {"delete and backspace", {"git stat\x7f\x7f" "atus\r"}, {"git status"}},
        {"backspace key", {"lsx\x08\r"}, {"ls"}},
        {"cursor keys are skipped", {"echo hi" + esc("[D") + "!\r"}, {"echo hi!"}},
        {"sequence split over two calls", {"top" + esc("[1;"), "5Cx\r"}, {"topx"}},
        {"ESC alone at the end of a call", {"a\x1b", "[Ab\r"}, {"ab"}},
        {"application cursor keys", {esc("OA") + "pwd\r"}, {"pwd"}},
        {"Alt+key adds nothing", {esc("b") + "cd /\r"}, {"cd /"}},
        {"Ctrl+W removes the last word and the blanks after it", {"rm -rf build  \x17" "dist\r"}, {"rm -rf dist"}},
        {"Ctrl+W on one word", {"word\x17\r"}, {}},
        {"Ctrl+U clears the line", {"secret\x15ls\r"}, {"ls"}},
        {"Ctrl+C clears the line", {"sleep 10\x03" "date\r"}, {"date"}},
        {"other controls are ignored", {"ech\to\x01 \x04x\r"}, {"echo x"}},
        {"pasted lines", {"one\ntwo\nthree\n"}, {"one", "two", "three"}},
        {"CR LF gives one command", {"df -h\r\n"}, {"df -h"}},
        {"non-ASCII characters", {QStringLiteral("echo café 😀\r")}, {QStringLiteral("echo café 😀")}},
        {"delete removes one UTF-16 unit", {QStringLiteral("a😀\x7f\x7f" "b\r")}, {"ab"}},
        {"no line end yet", {"make"}, {}},
        {"Unicode spaces are trimmed", {QStringLiteral("\u00a0ls\u3000\r")}, {"ls"}},
        // Mouse reports (wheel use in a program in mouse mode) are never typed text.
        {"X10 wheel reports", {"ls" + esc("[M`!!") + esc("[Ma!!") + "\r"}, {"ls"}},
        {"a mouse report split over calls", {esc("[M"), "`!", "!pwd\r"}, {"pwd"}},
        {"a UTF-8 mouse report", {esc("[M") + QStringLiteral("`\u00e9\u0150") + "x\r"}, {"x"}},
        {"an SGR mouse report", {esc("[<64;10;5M") + "y\r"}, {"y"}},
        {"a sequence with parameters ending in M takes nothing after it", {esc("[2M") + "abc\r"}, {"abc"}},
        {"keypad Enter in application mode takes nothing after it", {esc("OM") + "abc\r"}, {"abc"}},
    };
    for (const Case &c : cases) {
        TerminalCommandTracker tracker;
        QStringList commands;
        for (const QString &f : c.feeds) commands += tracker.feed(f);
        EXPECT_EQ(commands, c.commands) << c.name;
    }
}

TEST(TerminalCommandTracker, KeepsThePartialLineBetweenCalls) {
    TerminalCommandTracker tracker;
    EXPECT_EQ(tracker.feed("git "), QStringList());
    EXPECT_EQ(tracker.feed("log"), QStringList());
    EXPECT_EQ(tracker.feed("\r"), QStringList{"git log"});
    EXPECT_EQ(tracker.feed("\r"), QStringList());
}

}  // namespace
}  // namespace qo
