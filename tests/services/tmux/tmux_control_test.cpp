#include "services/tmux/tmux_control.h"

#include "support/fake_clock.h"
#include "support/launch_task.h"
#include "support/qt_print.h"
#include "support/run_task.h"

#include <QCoroTask>

#include <gtest/gtest.h>

namespace qo {
namespace {

using test::runTask;
using test::waitUntil;

TEST(TmuxControlTest, CommandsQuoteEachNameAsOneWord) {
    EXPECT_EQ(
        TmuxControl::listCommand(),
        QStringLiteral("tmux list-sessions -F '#{session_name}|#{session_windows}|#{session_attached}' 2>/dev/null"));
    EXPECT_EQ(TmuxControl::switchCommand(QStringLiteral("main")), QStringLiteral("tmux switch-client -t 'main'"));
    EXPECT_EQ(TmuxControl::switchCommand(QStringLiteral("  it's $(x) ")),
              QStringLiteral(R"(tmux switch-client -t 'it'\''s $(x)')"));
    // Renaming a session to its own name still makes the command.
    EXPECT_EQ(TmuxControl::renameCommand(QStringLiteral("a"), QStringLiteral("a")),
              QStringLiteral("tmux rename-session -t 'a' 'a'"));
    EXPECT_EQ(TmuxControl::newCommand(QStringLiteral("work")),
              QStringLiteral("tmux new-session -d -s 'work' && tmux switch-client -t 'work'"));
    EXPECT_THROW(TmuxControl::switchCommand(QStringLiteral("   ")), TmuxNameError);
    EXPECT_THROW(TmuxControl::renameCommand(QStringLiteral("a"), QString()), TmuxNameError);
}

TEST(TmuxControlTest, ParsesSessionsFromTheRightAndSkipsBrokenLines) {
    const QString output = QStringLiteral(
        "main|3|1\n"
        "work|1|0\n"
        "\n"
        "a|b|2|0\n"
        "|1|0\n"
        "single|1\n"
        "bad|x|0\n"
        "bad2|1|\n"
        "  |2|0\n"
        "  padded | 4 | 2 \r\n"
        "nobar\n");
    const QList<TmuxSession> expected{{QStringLiteral("main"), 3, 1},
                                      {QStringLiteral("work"), 1, 0},
                                      {QStringLiteral("a|b"), 2, 0},
                                      {QStringLiteral("padded "), 4, 2}};
    EXPECT_EQ(TmuxControl::parseSessions(output), expected);
    EXPECT_TRUE(TmuxControl::parseSessions(QString()).isEmpty());
}

TEST(TmuxControlTest, SessionNamesRefuseSeparatorsAndControlCharacters) {
    const struct {
        const char *name;
        bool valid;
    } cases[] = {
        {"work", true},  {"  spaced name  ", true},
        {"ünï ✓", true}, {"it's", true},
        {"", false},     {"   ", false},
        {"a.b", false},  {"a:b", false},
        {"a\tb", false}, {"a\x7f", false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(TmuxControl::isValidSessionName(QString::fromUtf8(c.name)), c.valid) << c.name;
    }
}

TmuxRunner answering(QString output) {
    return [output](QString) -> QCoro::Task<QString> { co_return output; };
}

TEST(TmuxControlTest, ActionsSucceedOnlyWithoutOutput) {
    const TmuxActionOutcome ok = runTask(TmuxControl::runAction(answering(QStringLiteral(" \n")), QStringLiteral("x")));
    EXPECT_TRUE(ok.ok);
    EXPECT_FALSE(ok.detail.has_value());
    const TmuxActionOutcome printed =
        runTask(TmuxControl::runAction(answering(QStringLiteral("  can't find session: x\n")), QStringLiteral("x")));
    EXPECT_FALSE(printed.ok);
    EXPECT_EQ(printed.detail, QStringLiteral("can't find session: x"));
    TmuxRunner broken = [](QString) -> QCoro::Task<QString> {
        throw std::runtime_error("channel refused");
        co_return QString();
    };
    const TmuxActionOutcome failed = runTask(TmuxControl::runAction(broken, QStringLiteral("x")));
    EXPECT_FALSE(failed.ok);
    EXPECT_FALSE(failed.detail.has_value());
    EXPECT_FALSE(runTask(TmuxControl::listSessions(broken)).has_value());
    EXPECT_EQ(runTask(TmuxControl::listSessions(answering(QString()))), QList<TmuxSession>());
}

TEST(TmuxControlTest, NoAnswerWithinEightSecondsIsAFailure) {
    test::FakeClock clock;
    QStringList asked;
    TmuxRunner silent = [&asked, &clock](QString command) -> QCoro::Task<QString> {
        asked << command;
        co_await sleepFor(clock, std::chrono::hours(1));
        co_return QStringLiteral("too late");
    };
    auto listing = test::launchTask(TmuxControl::listSessions(silent, clock));
    auto action = test::launchTask(TmuxControl::runAction(silent, QStringLiteral("tmux x"), clock));
    clock.advance(7'999);
    QCoreApplication::processEvents();
    EXPECT_FALSE(listing->done || action->done);
    clock.advance(1);
    ASSERT_TRUE(waitUntil([&] { return listing->done && action->done; }));
    EXPECT_EQ(asked, QStringList({TmuxControl::listCommand(), QStringLiteral("tmux x")}));
    EXPECT_FALSE(listing->value->has_value());
    EXPECT_FALSE(action->value->ok);
    EXPECT_FALSE(action->value->detail.has_value());
    // The late answers change nothing.
    clock.advance(std::chrono::hours(1));
    QCoreApplication::processEvents();
    EXPECT_FALSE(listing->value->has_value());
}

}  // namespace
}  // namespace qo
