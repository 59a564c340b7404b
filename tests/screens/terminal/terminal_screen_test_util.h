#pragma once

// What the terminal screen tests share: the screen pushed on a page stack above a root page, as the
// main window opens it, over an AppState on real storage with the fake clock; tabs of each protocol
// that need no server; and finding the screen's parts by their names.

#include "screens/screen_test_util.h"

#include "screens/terminal/terminal_labels.h"
#include "screens/terminal/terminal_screen.h"
#include "screens/terminal/terminal_split.h"
#include "screens/terminal/terminal_tabs.h"
#include "support/net_util.h"
#include "widgets/kit/page_stack.h"

#include <QLabel>
#include <QMouseEvent>
#include <QTest>
#include <QToolButton>

namespace qo::test {

class TerminalScreenTest : public ScreenTest {
protected:
    void TearDown() override {
        screen = nullptr;
        ScreenTest::TearDown();
    }

    TerminalScreen *open(TerminalScreenOptions options = {}, bool multiexec = false) {
        options.clock = &clock;
        stack = new kit::PageStack;
        auto *root = new QWidget;
        root->setObjectName(QStringLiteral("root-page"));
        stack->push(root);
        screen = new TerminalScreen(*app, std::move(options), multiexec);
        stack->push(screen);
        show(stack);
        return screen;
    }

    // Options with every hook set, counting their calls.
    TerminalScreenOptions allHooks() {
        TerminalScreenOptions o;
        o.openSftp = [this](const std::optional<QString> &, QWidget *) { ++hookCalls[QStringLiteral("sftp")]; };
        o.openMonitor = [this](const std::optional<QString> &, QWidget *) { ++hookCalls[QStringLiteral("monitor")]; };
        o.openMultiexec = [this](QWidget *) { ++hookCalls[QStringLiteral("multiexec")]; };
        o.openTmuxSheet = [this](const QString &, QWidget *) { ++hookCalls[QStringLiteral("tmux")]; };
        o.recordingsPage = [] { return new QWidget; };
        return o;
    }

    // A tab of the protocol whose connect fails at once (an SSH or telnet port nobody listens on, a
    // local shell without a local-terminal service); then put in the state the test wants, with
    // its typed input recorded in `typed`.
    std::shared_ptr<SSHSession> tab(const QString &id, SessionState state = SessionState::connected,
                                    ConnectionProtocol protocol = ConnectionProtocol::ssh,
                                    const QString &name = {}) {
        SSHConnection c;
        c.id = id;
        c.name = name.isEmpty() ? QStringLiteral("tab ") + id : name;
        c.host = QStringLiteral("127.0.0.1");
        c.port = protocol == ConnectionProtocol::local ? 22 : refusedPort();
        c.username = QStringLiteral("u") + id;
        c.protocol = protocol;
        c.keepAliveInterval = 0;
        auto s = runTask(app->openSession(c));
        s->state = state;
        if (state == SessionState::connected) s->connectedAt = clock.nowLocal();
        s->terminal->onInput = [this, id](const QString &text) { typed[id] += text; };
        app->notifyListeners();
        spin();
        return s;
    }

    static quint16 refusedPort() {
        static const quint16 port = freeTcpPort();
        return port;
    }

    QToolButton *button(const QString &name) const { return screen->findChild<QToolButton *>(name); }
    bool visible(const QString &name) const {
        QWidget *w = screen->findChild<QWidget *>(name);
        return w && w->isVisibleTo(screen);
    }
    QList<SessionChip *> chips() const { return screen->tabStrip()->chips(); }
    void click(QWidget *w, Qt::MouseButton b = Qt::LeftButton, QPoint at = {}) {
        QTest::mouseClick(w, b, Qt::NoModifier, at.isNull() ? w->rect().center() : at);
        spin();
    }
    // A press, moves and a release as a pointer drag from one widget point to another widget's point.
    static void drag(QWidget *from, QPoint start, QWidget *to, QPoint end) {
        const QPoint globalStart = from->mapToGlobal(start);
        const QPoint globalEnd = to->mapToGlobal(end);
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(start), QPointF(globalStart), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(from, &press);
        for (int step = 1; step <= 4; ++step) {
            const QPoint g = globalStart + (globalEnd - globalStart) * step / 4;
            QMouseEvent move(QEvent::MouseMove, QPointF(from->mapFromGlobal(g)), QPointF(g), Qt::NoButton,
                             Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(from, &move);
        }
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(from->mapFromGlobal(globalEnd)), QPointF(globalEnd),
                            Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(from, &release);
        spin();
    }
    QStringList tabNames() const {
        QStringList names;
        for (const auto &s : app->sessions()) names << s->connection.id;
        return names;
    }

    kit::PageStack *stack = nullptr;
    TerminalScreen *screen = nullptr;
    QHash<QString, QString> typed;
    QHash<QString, int> hookCalls;
};

}  // namespace qo::test
