// The box store between processes: the lock keeps a second process out, and a process killed at
// any moment (inside compactions too) leaves a box that opens with every completed write.
#include "box_fixture.h"
#include "boxstore/ledra_error.h"
#include "crash_ops.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QThread>

#include <csignal>

namespace qo {
namespace {

using test::runTask;

// Runs the child helper to its end; returns its exit code and output.
std::pair<int, QString> runChild(const QStringList &args) {
    QProcess child;
    child.start(QStringLiteral(QO_BOXSTORE_CHILD), args);
    EXPECT_TRUE(child.waitForFinished(60000));
    return {child.exitCode(), QString::fromUtf8(child.readAllStandardOutput()).trimmed()};
}

class ProcessTest : public test::BoxFixture {};

TEST_F(ProcessTest, ASecondProcessCannotOpenABoxAndTheLockSurvivesItsAttempts) {
    BoxPtr box = open(QStringLiteral("shared"));
    runTask(box->put(QStringLiteral("k"), 1));
    for (int attempt = 0; attempt < 2; ++attempt) {
        auto [code, out] = runChild({QStringLiteral("open"), home.path(), QStringLiteral("shared")});
        EXPECT_EQ(code, 3) << attempt;
        EXPECT_TRUE(
            out.startsWith(QStringLiteral("error: Lock failed, path = '") + path(QStringLiteral("shared.lock"))))
            << out.toStdString();
        EXPECT_TRUE(fileExists(QStringLiteral("shared.lock")));
    }
    // A second engine in this process is kept out too (the lock belongs to the open file, not the
    // process).
    LedraImpl other;
    other.init(home.path());
    EXPECT_THROW(runTask(other.openBox(QStringLiteral("shared"))), BoxFileError);

    runTask(box->put(QStringLiteral("k"), 2));
    runTask(box->close());
    auto [code, out] = runChild({QStringLiteral("open"), home.path(), QStringLiteral("shared")});
    EXPECT_EQ(code, 0) << out.toStdString();
}

TEST_F(ProcessTest, ABoxHeldByAnotherProcessOpensOnceThatProcessIsGone) {
    QProcess holder;
    holder.start(QStringLiteral(QO_BOXSTORE_CHILD),
                 {QStringLiteral("open"), home.path(), QStringLiteral("held"), QStringLiteral("hold")});
    ASSERT_TRUE(holder.waitForReadyRead(60000));
    ASSERT_EQ(holder.readLine().trimmed(), QByteArray("opened"));
    for (int attempt = 0; attempt < 2; ++attempt) {
        EXPECT_THROW(runTask(engine.openBox(QStringLiteral("held"))), BoxFileError);
        EXPECT_TRUE(fileExists(QStringLiteral("held.lock")));
    }
    ::kill(static_cast<pid_t>(holder.processId()), SIGKILL);
    holder.waitForFinished();
    EXPECT_NO_THROW(open(QStringLiteral("held")));
}

// Kills the crash child at a chosen moment, then checks that the box opens with every write the
// child had completed, and lets the next child go on from there.
TEST_F(ProcessTest, KilledWritersLeaveEveryCompletedWriteInTheBox) {
    const struct {
        const char *trigger;  // a line the child prints, or empty for a random delay
        int rounds;
    } plans[] = {
        {"", 16}, {"at copy-write", 3}, {"at copy-sync", 3}, {"at rename", 3}, {"at folder-sync", 3},
    };
    test::crash::Model model;
    qint64 next = 0;
    int killsInsideCompaction = 0;
    QRandomGenerator rng(42);
    for (const auto &plan : plans) {
        for (int round = 0; round < plan.rounds; ++round) {
            SCOPED_TRACE(testing::Message() << (plan.trigger[0] ? plan.trigger : "random delay") << " #" << round);
            QProcess child;
            QStringList args{QStringLiteral("crash"), home.path(), QStringLiteral("crash"), QString::number(next)};
            if (plan.trigger[0]) args << QStringLiteral("linger");
            child.start(QStringLiteral(QO_BOXSTORE_CHILD), args);
            ASSERT_TRUE(child.waitForStarted());
            QByteArray seen;
            qint64 lastDone = next - 1;
            auto consume = [&] {
                seen += child.readAllStandardOutput();
                qsizetype end;
                while ((end = seen.indexOf('\n')) >= 0) {
                    const QByteArray line = seen.left(end);
                    seen.remove(0, end + 1);
                    if (line.startsWith("ok ")) lastDone = line.mid(3).toLongLong();
                    if (plan.trigger[0] && line == plan.trigger) return true;
                }
                return false;
            };
            bool triggered = false;
            if (plan.trigger[0]) {
                while (!triggered && child.waitForReadyRead(30000)) triggered = consume();
                ASSERT_TRUE(triggered) << "the child never reached " << plan.trigger;
                ++killsInsideCompaction;
            } else {
                ASSERT_TRUE(child.waitForReadyRead(30000));
                QThread::msleep(static_cast<unsigned long>(rng.bounded(20, 250)));
            }
            ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
            child.waitForFinished();
            consume();

            // Completed writes are all there; the one in flight may or may not be.
            test::crash::Model done = model;
            for (qint64 i = next; i <= lastDone; ++i) test::crash::apply(test::crash::opAt(i), done);
            test::crash::Model inFlight = done;
            test::crash::apply(test::crash::opAt(lastDone + 1), inFlight);

            BoxPtr box = open(QStringLiteral("crash"));
            test::crash::Model actual;
            for (const BoxKey &key : box->keys()) actual.insert(key.toString(), box->get(key).toString());
            QStringList keys = done.keys() + inFlight.keys() + actual.keys();
            keys.removeDuplicates();
            for (const QString &key : keys) {
                const auto have = actual.contains(key) ? std::optional(actual[key]) : std::nullopt;
                const auto before = done.contains(key) ? std::optional(done[key]) : std::nullopt;
                const auto after = inFlight.contains(key) ? std::optional(inFlight[key]) : std::nullopt;
                EXPECT_TRUE(have == before || have == after) << key.toStdString() << " after op " << lastDone << ": "
                                                             << (have ? have->left(12).toStdString() : "absent");
            }
            runTask(box->close());
            model = actual;
            next = lastDone + 2;
        }
    }
    EXPECT_EQ(killsInsideCompaction, 12);
    EXPECT_GT(next, 500);
}

}  // namespace
}  // namespace qo
