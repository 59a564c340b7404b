// The terminal view on a real SSH session: the wheel scrolls the shell's scroll-back here but is
// reported to less --mouse and to vim, which then scroll themselves.

#include "widgets/terminal/terminal_view.h"

#include "services/session/ssh_service_harness.h"

#include <QApplication>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

namespace qo {
namespace {

using test::SessionWatch;
using test::waitUntil;

class TerminalViewSshdTest : public test::SshServiceTest {
protected:
    void SetUp() override {
        test::SshServiceTest::SetUp();
        ASSERT_TRUE(sshd.isRunning()) << sshd.error().toStdString();
        SessionWatch &watch = newWatch();
        session = openWithKey(sshd, connectionTo(sshd), watch);
        ASSERT_EQ(session->state, SessionState::connected) << screen(session).toStdString();

        view = std::make_unique<TerminalView>();
        view->setTextStyle(terminalStyleFor(QStringLiteral("DejaVu Sans Mono"), 14));
        view->setTerminal(session->terminal);
        // Record what the view sends, then let it take its usual road to the session.
        view->setInputSink([this](const QString &text) {
            sent << text;
            session->terminal->textInput(text);
        });
        view->resize(800, 480);
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        ASSERT_TRUE(waitForScreen(session, QStringLiteral("$ ")) || waitForScreen(session, QStringLiteral("# ")));
    }
    void TearDown() override {
        view.reset();
        test::SshServiceTest::TearDown();
    }

    void wheel(int notches) {
        const QPointF pos(40, 60);
        QWheelEvent e(pos, view->viewport()->mapToGlobal(pos), QPoint(), QPoint(0, 120 * notches), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(view->viewport(), &e);
    }
    QString topRow() const {
        const auto &t = *session->terminal;
        return t.lineText(t.scrollbackLineCount()).trimmed();
    }
    bool sentMouseReport() const {
        return std::any_of(sent.begin(), sent.end(), [](const QString &s) { return s.startsWith(QStringLiteral("\x1b[<65;")); });
    }

    test::SshdFixture sshd;
    std::shared_ptr<SSHSession> session;
    std::unique_ptr<TerminalView> view;
    QStringList sent;
};

TEST_F(TerminalViewSshdTest, TheWheelGoesToLessAndVimAsMouseReportsAndScrollsTheShellHere) {
    struct Case {
        const char *program;
        const char *command;
    };
    const Case cases[] = {
        {"less --mouse", "seq 1 300 | less --mouse"},
        {"vim", "seq 1 300 > /tmp/qo_wheel_$$.txt && vim -u NONE -N -c 'set mouse=a ttymouse=sgr' /tmp/qo_wheel_$$.txt"},
    };
    for (const Case &c : cases) {
        type(session, QString::fromUtf8(c.command));
        ASSERT_TRUE(waitUntil([&] {
            return session->terminal->isUsingAltBuffer() && session->terminal->mouseMode() != MouseMode::off &&
                   topRow() == QLatin1String("1");
        })) << c.program << ": " << screen(session).toStdString();
        sent.clear();
        wheel(-1);
        EXPECT_TRUE(sentMouseReport()) << c.program << ": " << sent.join(QLatin1Char('|')).toStdString();
        EXPECT_TRUE(waitUntil([&] { return topRow() != QLatin1String("1"); }, std::chrono::seconds(10)))
            << c.program << " scrolled itself: " << topRow().toStdString();
        // Leave the program.
        session->terminal->textInput(QString::fromUtf8(c.program[0] == 'v' ? "\x1b:qa!\r" : "q"));
        ASSERT_TRUE(waitUntil([&] { return !session->terminal->isUsingAltBuffer(); })) << c.program;
    }

    // Back in the shell with scroll-back, the wheel scrolls the view and sends nothing.
    type(session, QStringLiteral("seq 1 200"));
    ASSERT_TRUE(waitForScreen(session, QStringLiteral("\n200\n")));
    QTest::qWait(3 * TerminalView::kFrameIntervalMs);
    ASSERT_GT(session->terminal->scrollbackLineCount(), 0);
    const int bottom = view->topLine();
    sent.clear();
    wheel(2);
    EXPECT_EQ(view->topLine(), bottom - 2 * TerminalView::kWheelLines);
    EXPECT_TRUE(sent.isEmpty()) << sent.join(QLatin1Char('|')).toStdString();
    type(session, QStringLiteral("rm -f /tmp/qo_wheel_*.txt"));
}

}  // namespace
}  // namespace qo
