// The tmux commands and the list parser against a real tmux server of the test's own: TMUX_TMPDIR
// points tmux at a private socket folder, so the commands run exactly as the program sends them.
#include "services/tmux/tmux_control.h"

#include "support/process_util.h"
#include "support/qt_print.h"
#include "support/run_task.h"

#include <QCoroProcess>
#include <QCoroTask>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace qo {
namespace {

using test::runTask;
using test::waitUntil;

class TmuxRealTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        m_env = QProcessEnvironment::systemEnvironment();
        m_env.insert(QStringLiteral("TMUX_TMPDIR"), m_dir.path());
        m_env.remove(QStringLiteral("TMUX"));
    }
    void TearDown() override {
        if (m_client) {
            test::killTree(static_cast<pid_t>(m_client->processId()));
            m_client->waitForFinished(5000);
        }
        shell(QStringLiteral("tmux kill-server"));
    }

    // What the terminal screen gives the sheet: one command, output and errors together.
    TmuxRunner runner() {
        return [env = m_env](QString command) -> QCoro::Task<QString> {
            QProcess process;
            process.setProcessEnvironment(env);
            process.setProcessChannelMode(QProcess::MergedChannels);
            process.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), command});
            auto finished = qCoro(process).waitForFinished(20'000);
            co_await std::move(finished);
            co_return QString::fromUtf8(process.readAll());
        };
    }
    // Sets the scene with tmux directly.
    QString shell(const QString &command) {
        QProcess process;
        process.setProcessEnvironment(m_env);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), command});
        process.waitForFinished(20'000);
        return QString::fromUtf8(process.readAll());
    }
    QList<TmuxSession> sessions() {
        const auto listed = runTask(TmuxControl::listSessions(runner()));
        EXPECT_TRUE(listed.has_value());
        return listed.value_or(QList<TmuxSession>());
    }
    // A client attached to `session` on a pseudo terminal, as the user's interactive shell would be.
    void attachClient(const QString &session) {
        m_client = std::make_unique<QProcess>();
        QProcessEnvironment env = m_env;
        env.insert(QStringLiteral("TERM"), QStringLiteral("xterm-256color"));
        m_client->setProcessEnvironment(env);
        m_client->start(QStringLiteral("script"), {QStringLiteral("-qfc"), QStringLiteral("tmux attach -t ") + session,
                                                   QStringLiteral("/dev/null")});
    }

    QTemporaryDir m_dir;
    QProcessEnvironment m_env;
    std::unique_ptr<QProcess> m_client;
};

TEST_F(TmuxRealTest, ListsSessionsAndNoServerMeansAnEmptyList) {
    EXPECT_EQ(sessions(), QList<TmuxSession>()) << "tmux prints nothing without a server";
    shell(QStringLiteral("tmux new-session -d -s main && tmux new-window -t main && tmux new-session -d -s 'a|b'"));
    const QList<TmuxSession> expected{{QStringLiteral("a|b"), 1, 0}, {QStringLiteral("main"), 2, 0}};
    EXPECT_EQ(sessions(), expected);
}

TEST_F(TmuxRealTest, RenamesAndCreatesWithQuotesInTheNames) {
    shell(QStringLiteral("tmux new-session -d -s main"));
    const TmuxActionOutcome renamed = runTask(TmuxControl::runAction(
        runner(), TmuxControl::renameCommand(QStringLiteral("main"), QStringLiteral("it's $(id) work"))));
    EXPECT_TRUE(renamed.ok) << renamed.detail.value_or(QString()).toStdString();
    const TmuxActionOutcome same = runTask(TmuxControl::runAction(
        runner(), TmuxControl::renameCommand(QStringLiteral("it's $(id) work"), QStringLiteral("it's $(id) work"))));
    EXPECT_TRUE(same.ok);
    const QList<TmuxSession> afterRename{{QStringLiteral("it's $(id) work"), 1, 0}};
    EXPECT_EQ(sessions(), afterRename);

    // Without an attached client the new session is made but the switch fails with tmux's words.
    const TmuxActionOutcome created =
        runTask(TmuxControl::runAction(runner(), TmuxControl::newCommand(QStringLiteral("fresh"))));
    EXPECT_FALSE(created.ok);
    EXPECT_EQ(created.detail, QStringLiteral("no current client"));
    EXPECT_EQ(sessions().size(), 2);

    const TmuxActionOutcome missing = runTask(
        TmuxControl::runAction(runner(), TmuxControl::renameCommand(QStringLiteral("nope"), QStringLiteral("x"))));
    EXPECT_FALSE(missing.ok);
    EXPECT_TRUE(missing.detail.value_or(QString()).contains(QStringLiteral("nope"))) << missing.detail->toStdString();
}

TEST_F(TmuxRealTest, SwitchesTheAttachedClientToAnotherSession) {
    shell(QStringLiteral("tmux new-session -d -s main && tmux new-session -d -s 'other one'"));
    attachClient(QStringLiteral("main"));
    ASSERT_TRUE(waitUntil([&] {
        const QList<TmuxSession> now = sessions();
        return !now.isEmpty() && now.first().name == QLatin1String("main") && now.first().attached == 1;
    }));
    const TmuxActionOutcome switched =
        runTask(TmuxControl::runAction(runner(), TmuxControl::switchCommand(QStringLiteral("other one"))));
    EXPECT_TRUE(switched.ok) << switched.detail.value_or(QString()).toStdString();
    const QList<TmuxSession> expected{{QStringLiteral("main"), 1, 0}, {QStringLiteral("other one"), 1, 1}};
    EXPECT_TRUE(waitUntil([&] { return sessions() == expected; }));
}

}  // namespace
}  // namespace qo
