// The pieces of a log pane that need no server: the line accumulator, the severity keywords, the tail
// command's quoting, and what a pane without a connection shows.

#include "services/multitail/log_pane.h"
#include "services/multitail/multitail_controller.h"

#include "support/fake_clock.h"
#include "support/qt_print.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

namespace qo {
namespace {

TEST(LineAccumulatorTest, HoldsAPartialLineUntilItsLineEndAndStripsOneCarriageReturn) {
    LineAccumulator acc;
    EXPECT_EQ(acc.add(QStringLiteral("first\r\nsec")), QStringList{QStringLiteral("first")});
    EXPECT_EQ(acc.pending(), QStringLiteral("sec"));
    EXPECT_EQ(acc.add(QStringLiteral("ond\r\r\n\nthird")), (QStringList{QStringLiteral("second\r"), QString()}));
    EXPECT_EQ(acc.pending(), QStringLiteral("third"));
    EXPECT_TRUE(acc.add(QString()).isEmpty());
}

TEST(LineAccumulatorTest, CutsALineWithoutEndAtTheBoundIntoLinesOfTheirOwn) {
    LineAccumulator acc;
    const qsizetype max = LineAccumulator::kMaxLineLength;
    // Fed in small pieces, as a log without line ends arrives.
    QStringList lines;
    const QString piece(1000, QLatin1Char('x'));
    for (int i = 0; i < 200; ++i) lines << acc.add(piece);  // 200,000 characters
    ASSERT_EQ(lines.size(), 3);
    for (const QString &line : lines) EXPECT_EQ(line.size(), max);
    EXPECT_EQ(acc.pending().size(), 200'000 - 3 * max);
    // A line exactly at the bound with its end is one line; the held part still completes.
    LineAccumulator exact;
    EXPECT_EQ(exact.add(QString(max, QLatin1Char('y')) + QStringLiteral("\n")).size(), 1);
    const QStringList done = acc.add(QStringLiteral("end\n"));
    ASSERT_EQ(done.size(), 1);
    EXPECT_TRUE(done.first().endsWith(QStringLiteral("xend")));
    EXPECT_TRUE(acc.pending().isEmpty());
}

TEST(LineAccumulatorTest, NeverCutsBetweenTheHalvesOfASurrogatePair) {
    LineAccumulator acc;
    const qsizetype max = LineAccumulator::kMaxLineLength;
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");  // two UTF-16 units
    // The pair would straddle the bound: it moves whole into the next line.
    const QStringList lines = acc.add(QString(max - 1, QLatin1Char('a')) + emoji + QStringLiteral("b\n"));
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0].size(), max - 1);
    EXPECT_EQ(lines[1], emoji + QStringLiteral("b"));
}

TEST(ClassifyLogLineTest, ErrorWordsComeBeforeWarn) {
    const struct {
        const char *line;
        LogSeverity severity;
    } cases[] = {
        {"WARNING: disk failing", LogSeverity::error},
        {"Warning: low disk", LogSeverity::warn},
        {"kernel: err something", LogSeverity::error},
        {"ends in err", LogSeverity::info},
        {"FATAL thing", LogSeverity::error},
        {"Critical path done", LogSeverity::error},
        {"app[12]: segfault at 0", LogSeverity::error},
        {"connection Error", LogSeverity::error},
        {"all fine", LogSeverity::info},
        {"SEGFAULT", LogSeverity::error},
        {"warn then Fail later", LogSeverity::error},
        {"Kernel: Warn", LogSeverity::warn},
        {"erro r", LogSeverity::info},
        {"ERR\tnot a blank", LogSeverity::info},
        {"caf\xC3\xA9 error", LogSeverity::error},
        {"caf\xC3\xA9 WARN", LogSeverity::warn},
        {"\xC3\xA9t\xC3\xA9 calme", LogSeverity::info},
        {"", LogSeverity::info},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(classifyLogLine(QString::fromUtf8(c.line)), c.severity) << c.line;
    }
}

TEST(TailCommandTest, QuotesThePathAsOneWordAndKeepsALeadingDashFromBeingAnOption) {
    const struct {
        const char *path;
        const char *command;
    } cases[] = {
        {"/var/log/syslog", "tail -n 200 -F '/var/log/syslog'"},
        {"it's.log", "tail -n 200 -F 'it'\\''s.log'"},
        {"$(touch pwned).log", "tail -n 200 -F '$(touch pwned).log'"},
        {"-n.log", "tail -n 200 -F './-n.log'"},
        {"a b;c", "tail -n 200 -F 'a b;c'"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(tailCommand(QString::fromUtf8(c.path)), QString::fromUtf8(c.command)) << c.path;
    }
}

TEST(LogPaneTest, WithoutAConnectionThePaneStopsWithAnErrorLine) {
    test::FakeClock clock;
    LogPaneController pane(nullptr, QStringLiteral("/var/log/syslog"), clock);
    ASSERT_TRUE(test::waitUntil([&] { return pane.isStopped(); }));
    ASSERT_EQ(pane.lines().size(), 1);
    EXPECT_TRUE(pane.lines().first().text.startsWith(QStringLiteral("Error: ")))
        << pane.lines().first().text.toStdString();
    EXPECT_EQ(pane.lines().first().severity, LogSeverity::error);
}

TEST(MultitailControllerTest, AddsTrimmedPathsOnceAndRemovesOnlyItsOwnPanes) {
    test::FakeClock clock;
    MultitailController controller(nullptr, clock);
    int notified = 0;
    QObject::connect(&controller, &MultitailController::changed, [&] { ++notified; });
    LogPaneController *first = controller.addPane(QStringLiteral("  /var/log/syslog \n"));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->path(), QStringLiteral("/var/log/syslog"));
    EXPECT_FALSE(controller.addPane(QStringLiteral("/var/log/syslog")));
    EXPECT_FALSE(controller.addPane(QStringLiteral("   ")));
    EXPECT_EQ(controller.paneCount(), 1);
    EXPECT_EQ(notified, 1);

    LogPaneController stranger(nullptr, QStringLiteral("/x"), clock);
    controller.removePane(&stranger);
    EXPECT_EQ(notified, 1);
    controller.removePane(first);
    EXPECT_EQ(controller.paneCount(), 0);
    EXPECT_EQ(notified, 2);
    controller.dispose();
    EXPECT_FALSE(controller.addPane(QStringLiteral("/var/log/auth.log")));
}

}  // namespace
}  // namespace qo
