// The terminal view on the offscreen platform: what keys, the wheel and pastes send, copy with the
// selection kept, the paste question, the context menu, and painting only what changed.

#include "l10n/locale_controller.h"
#include "platform/terminal/session_terminal.h"
#include "widgets/terminal/paste_confirm_dialog.h"
#include "widgets/terminal/terminal_view.h"

#include "support/qt_print.h"
#include "support/screenshot.h"
#include "support/run_task.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QPaintEvent>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

namespace qo {
namespace {

using test::waitUntil;

class TerminalViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        locale.setSettingsCode(QStringLiteral("en"));
        locale.install();
        terminal = std::make_shared<SessionTerminal>(1000);
        view = std::make_unique<TerminalView>();
        view->setTextStyle(terminalStyleFor(QStringLiteral("DejaVu Sans Mono"), 14));
        view->setTerminal(terminal);
        view->setInputSink([this](const QString &text) { sent << text; });
        view->resize(640, 400);
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        settle();
        sent.clear();
    }

    // Lets the frame timer run.
    static void settle() { QTest::qWait(3 * TerminalView::kFrameIntervalMs); }

    QString sentText() const { return sent.join(QString()); }

    void wheel(int notches) {
        const QPointF pos(20, 20);
        QWheelEvent e(pos, view->viewport()->mapToGlobal(pos), QPoint(), QPoint(0, 120 * notches), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(view->viewport(), &e);
    }

    PasteConfirmDialog *pasteDialog() const { return view->findChild<PasteConfirmDialog *>(); }

    LocaleController locale;
    std::shared_ptr<SessionTerminal> terminal;
    std::unique_ptr<TerminalView> view;
    QStringList sent;
};

TEST_F(TerminalViewTest, TheViewSizesTheTerminalToItsAreaInsideTheMargin) {
    const int columns = static_cast<int>((view->viewport()->width() - 8) / view->cellWidth());
    const int rows = (view->viewport()->height() - 8) / view->cellHeight();
    EXPECT_EQ(terminal->columns(), columns);
    EXPECT_EQ(terminal->rows(), rows);
    EXPECT_EQ(view->cellRect(0, 0).topLeft(), QPoint(4, 4));
    view->resize(900, 500);
    settle();
    EXPECT_GT(terminal->columns(), columns);
}

TEST_F(TerminalViewTest, AHiddenViewLeavesTheTerminalsSizeAlone) {
    auto other = std::make_shared<SessionTerminal>(1000);
    TerminalView hidden;
    hidden.setTerminal(other);
    hidden.resize(300, 100);
    EXPECT_EQ(other->columns(), 80);
    EXPECT_EQ(other->rows(), 24);
    hidden.resize(640, 400);
    hidden.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&hidden));
    EXPECT_EQ(other->columns(), terminal->columns()) << "sized once shown";
}

TEST_F(TerminalViewTest, ReadingTheScrollBackStaysOnItsTextWhileOldLinesGo) {
    auto small = std::make_shared<SessionTerminal>(100);
    view->setTerminal(small);
    settle();
    for (int i = 0; i < 300; ++i) small->write(QStringLiteral("line %1\r\n").arg(i));
    settle();
    ASSERT_EQ(small->scrollbackLineCount(), 100 - small->rows());
    wheel(3);
    settle();
    const QString shown = small->lineText(view->topLine());
    const int selected = view->topLine() + 1;
    view->setSelection({{0, selected}, {8, selected}, false});
    const QString selectedBefore = view->selectedText();
    for (int i = 300; i < 310; ++i) small->write(QStringLiteral("line %1\r\n").arg(i));
    settle();
    EXPECT_EQ(small->lineText(view->topLine()), shown);
    EXPECT_EQ(view->selectedText(), selectedBefore);
    EXPECT_TRUE(sent.isEmpty());
}

TEST_F(TerminalViewTest, KeysReachTheProgramThroughTheRules) {
    struct Case {
        const char *name;
        const char *setup;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        QString expected;
    };
    const Case cases[] = {
        {"a letter", "", Qt::Key_A, Qt::NoModifier, QStringLiteral("a")},
        {"Enter is a carriage return", "", Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r")},
        {"Shift+Enter is a line feed", "", Qt::Key_Return, Qt::ShiftModifier, QStringLiteral("\n")},
        {"Ctrl+C interrupts", "", Qt::Key_C, Qt::ControlModifier, QStringLiteral("\x03")},
        {"Ctrl+D", "", Qt::Key_D, Qt::ControlModifier, QStringLiteral("\x04")},
        {"Alt+x is ESC x", "", Qt::Key_X, Qt::AltModifier, QStringLiteral("\x1bx")},
        {"Up in normal cursor mode", "", Qt::Key_Up, Qt::NoModifier, QStringLiteral("\x1b[A")},
        {"Up in application cursor mode", "\x1b[?1h", Qt::Key_Up, Qt::NoModifier, QStringLiteral("\x1bOA")},
        {"Left in application cursor mode", "\x1b[?1h", Qt::Key_Left, Qt::NoModifier, QStringLiteral("\x1bOD")},
        {"Tab", "", Qt::Key_Tab, Qt::NoModifier, QStringLiteral("\t")},
        {"Backspace", "", Qt::Key_Backspace, Qt::NoModifier, QStringLiteral("\x7f")},
        {"F1", "", Qt::Key_F1, Qt::NoModifier, QStringLiteral("\x1bOP")},
        {"PageUp in a full-screen program", "\x1b[?1049h", Qt::Key_PageUp, Qt::NoModifier, QStringLiteral("\x1b[5~")},
        {"PageDown in a full-screen program", "\x1b[?1049h", Qt::Key_PageDown, Qt::NoModifier,
         QStringLiteral("\x1b[6~")},
        {"Shift+PageUp in a full-screen program goes to the emulator", "\x1b[?1049h", Qt::Key_PageUp,
         Qt::ShiftModifier, QStringLiteral("\x1b[5;2~")},
        {"PageUp in the shell sends nothing", "", Qt::Key_PageUp, Qt::NoModifier, QString()},
    };
    for (const Case &c : cases) {
        terminal->write(QStringLiteral("\x1b" "c"));  // reset
        terminal->write(QByteArray(c.setup));
        sent.clear();
        QTest::keyClick(view.get(), c.key, c.modifiers);
        EXPECT_EQ(sentText(), c.expected) << c.name;
    }
}

TEST_F(TerminalViewTest, PageKeysScrollTheShellsScrollBackByNineTenthsOfAPage) {
    for (int i = 0; i < 200; ++i) terminal->write(QStringLiteral("line %1\r\n").arg(i));
    settle();
    const int bottom = view->topLine();
    ASSERT_EQ(bottom, terminal->scrollbackLineCount());
    const int step = static_cast<int>(std::lround(0.9 * terminal->rows()));
    QTest::keyClick(view.get(), Qt::Key_PageUp);
    EXPECT_TRUE(waitUntil([&] { return view->topLine() == bottom - step; }, std::chrono::seconds(2)));
    EXPECT_FALSE(view->isFollowingOutput());
    QTest::keyClick(view.get(), Qt::Key_PageDown);
    EXPECT_TRUE(waitUntil([&] { return view->topLine() == bottom; }, std::chrono::seconds(2)));
    EXPECT_TRUE(sent.isEmpty());

    // Typing brings the newest output back into view.
    QTest::keyClick(view.get(), Qt::Key_PageUp);
    ASSERT_TRUE(waitUntil([&] { return view->topLine() < bottom; }, std::chrono::seconds(2)));
    QTest::keyClick(view.get(), Qt::Key_A);
    EXPECT_EQ(view->topLine(), bottom);
}

TEST_F(TerminalViewTest, CtrlShiftCCopiesAndKeepsTheSelectionWhileCtrlCReachesTheProgram) {
    terminal->write(QByteArray("hello world"));
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    const TerminalSelection selection{{6, 0}, {11, 0}, false};
    view->setSelection(selection);

    QTest::keyClick(view.get(), Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("world"));
    EXPECT_EQ(view->selection(), selection) << "the selection stays";
    EXPECT_TRUE(sent.isEmpty()) << "nothing reaches the program";

    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    QTest::keyClick(view.get(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(sentText(), QStringLiteral("\x03"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("before"));

    // Without a selection the shortcut does nothing: a copy gesture never interrupts the program.
    view->clearSelection();
    sent.clear();
    QTest::keyClick(view.get(), Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
    EXPECT_TRUE(sent.isEmpty());
}

// Linux keyboards and the X11 primary selection, on a real X display: copy never interrupts,
// Ctrl+Shift+V, Shift+Insert and the middle button paste the way the menu does (bracketed here), Alt
// is Meta, and AltGr (which sets no Alt on Linux) types its characters.
TEST_F(TerminalViewTest, LinuxKeysAndTheMiddleButtonPasteAndAltIsMeta) {
    QO_RUN_UNDER_XVFB();
    QClipboard *clipboard = QGuiApplication::clipboard();
    ASSERT_TRUE(clipboard->supportsSelection());
    terminal->write(QByteArray("\x1b[?2004hpick me"));
    settle();
    clipboard->setText(QStringLiteral("from clipboard"));
    clipboard->setText(QStringLiteral("from primary"), QClipboard::Selection);
    const Qt::KeyboardModifiers ctrlShift = Qt::ControlModifier | Qt::ShiftModifier;
    const QString pastedClipboard = QStringLiteral("\x1b[200~from clipboard\x1b[201~");
    struct Case {
        const char *name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        QString text;
        QString expected;
    };
    const Case cases[] = {
        {"Ctrl+Shift+C without a selection", Qt::Key_C, ctrlShift, QStringLiteral("\x03"), QString()},
        {"Ctrl+Shift+V", Qt::Key_V, ctrlShift, QStringLiteral("\x16"), pastedClipboard},
        {"Shift+Insert", Qt::Key_Insert, Qt::ShiftModifier, QString(), pastedClipboard},
        {"Ctrl+V stays the shell's", Qt::Key_V, Qt::ControlModifier, QStringLiteral("\x16"), QStringLiteral("\x16")},
        {"Alt+b", Qt::Key_B, Qt::AltModifier, QStringLiteral("b"), QStringLiteral("\x1b" "b")},
        {"Alt+Shift+b", Qt::Key_B, Qt::AltModifier | Qt::ShiftModifier, QStringLiteral("B"), QStringLiteral("\x1b" "B")},
        {"Alt+Backspace", Qt::Key_Backspace, Qt::AltModifier, QStringLiteral("\x08"), QStringLiteral("\x1b\x7f")},
        {"AltGr+7 on a German layout", Qt::Key_BraceLeft, Qt::GroupSwitchModifier, QStringLiteral("{"), QStringLiteral("{")},
        {"AltGr+q on a German layout", Qt::Key_At, Qt::NoModifier, QStringLiteral("@"), QStringLiteral("@")},
    };
    for (const Case &c : cases) {
        sent.clear();
        QTest::sendKeyEvent(QTest::Click, view.get(), c.key, c.text, c.modifiers);
        EXPECT_EQ(sentText(), c.expected) << c.name;
    }
    EXPECT_EQ(clipboard->text(), QStringLiteral("from clipboard")) << "no copy without a selection";

    // The middle button pastes the primary selection; a selection made here becomes it.
    const QPoint middle = view->cellRect(2, 3).center();
    sent.clear();
    QTest::mouseClick(view->viewport(), Qt::MiddleButton, Qt::NoModifier, middle);
    EXPECT_EQ(sentText(), QStringLiteral("\x1b[200~from primary\x1b[201~"));
    const QRect from = view->cellRect(0, 0);
    const QRect to = view->cellRect(4, 0);
    QTest::mousePress(view->viewport(), Qt::LeftButton, Qt::NoModifier, from.topLeft() + QPoint(1, 2));
    QTest::mouseMove(view->viewport(), QPoint(to.left(), to.center().y()));
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(to.left(), to.center().y()));
    EXPECT_EQ(clipboard->text(QClipboard::Selection), QStringLiteral("pick"));
    EXPECT_EQ(clipboard->text(), QStringLiteral("from clipboard")) << "selecting leaves the clipboard alone";
    sent.clear();
    QTest::mouseClick(view->viewport(), Qt::MiddleButton, Qt::NoModifier, middle);
    EXPECT_EQ(sentText(), QStringLiteral("\x1b[200~pick\x1b[201~"));

    // A program that reads the mouse gets the middle button instead.
    terminal->write(QByteArray("\x1b[?1000h\x1b[?1006h"));
    sent.clear();
    QTest::mouseClick(view->viewport(), Qt::MiddleButton, Qt::NoModifier, middle);
    EXPECT_TRUE(sentText().startsWith(QStringLiteral("\x1b[<1;"))) << sentText().toStdString();
}

TEST_F(TerminalViewTest, DraggingSelectsAndTheContextMenuCopiesAndClears) {
    terminal->write(QByteArray("first line\r\nsecond"));
    settle();
    const QRect a = view->cellRect(0, 0);
    const QRect b = view->cellRect(6, 1);
    QTest::mousePress(view->viewport(), Qt::LeftButton, Qt::NoModifier, a.topLeft() + QPoint(1, 2));
    QTest::mouseMove(view->viewport(), QPoint(b.left(), b.center().y()));
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(b.left(), b.center().y()));
    EXPECT_EQ(view->selectedText(), QStringLiteral("first line\nsecond"));

    std::unique_ptr<QMenu> menu(view->buildContextMenu());
    const QList<QAction *> actions = menu->actions();
    ASSERT_EQ(actions.size(), 2);
    EXPECT_EQ(actions[0]->data().toString(), QStringLiteral("copy"));
    EXPECT_TRUE(actions[0]->isEnabled());
    EXPECT_EQ(actions[1]->data().toString(), QStringLiteral("paste"));
    actions[0]->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("first line\nsecond"));
    EXPECT_FALSE(view->selection()) << "copy from the menu clears the selection";

    std::unique_ptr<QMenu> empty(view->buildContextMenu());
    EXPECT_FALSE(empty->actions()[0]->isEnabled()) << "copy is disabled without a selection";
    EXPECT_TRUE(empty->actions()[1]->isEnabled());
    QGuiApplication::clipboard()->setText(QStringLiteral("pwd\n"));
    empty->actions()[1]->trigger();
    EXPECT_EQ(sentText(), QStringLiteral("pwd\n"));
}

TEST_F(TerminalViewTest, TheMenuKeyOpensTheContextMenuAtTheCursor) {
    QKeyEvent menuKey(QEvent::KeyPress, Qt::Key_Menu, Qt::NoModifier);
    QApplication::sendEvent(view.get(), &menuKey);
    EXPECT_FALSE(menuKey.isAccepted()) << "left to the window, which turns it into a context menu event";
    EXPECT_TRUE(sent.isEmpty());
    QContextMenuEvent request(QContextMenuEvent::Keyboard, QPoint(0, 0), view->mapToGlobal(QPoint(0, 0)));
    QApplication::sendEvent(view.get(), &request);
    QMenu *menu = view->findChild<QMenu *>(QStringLiteral("terminalContextMenu"));
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(waitUntil([&] { return menu->isVisible(); }, std::chrono::seconds(2)));
    menu->close();
}

TEST_F(TerminalViewTest, PastingSeveralLinesAsksFirstAndOneCommandDoesNot) {
    view->pasteText(QStringLiteral("ls\n"));
    EXPECT_EQ(pasteDialog(), nullptr);
    EXPECT_EQ(sentText(), QStringLiteral("ls\n"));

    for (const bool accept : {false, true}) {
        sent.clear();
        view->pasteText(QStringLiteral("a\r\nb\r\n"));
        PasteConfirmDialog *dialog = pasteDialog();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Paste multiple lines?"));
        auto *button = dialog->findChild<QPushButton *>(QStringLiteral("pasteButton"));
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->text(), QStringLiteral("Paste 2 lines"));
        EXPECT_EQ(dialog->findChild<QLabel *>(QStringLiteral("pasteTargetWarning")), nullptr);
        EXPECT_TRUE(sent.isEmpty()) << "nothing before the answer";
        if (accept) {
            QTest::mouseClick(button, Qt::LeftButton);
        } else {
            QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("pasteCancelButton")), Qt::LeftButton);
        }
        ASSERT_TRUE(waitUntil([&] { return pasteDialog() == nullptr; }, std::chrono::seconds(2)));
        EXPECT_EQ(sentText(), accept ? QStringLiteral("a\r\nb\r\n") : QString()) << accept;
    }
}

TEST_F(TerminalViewTest, APasteIntoAGroupNamesHowManySessionsGetIt) {
    struct Case {
        int targets;
        const char *warning;
    };
    for (const Case &c : {Case{4, "This will be pasted into 4 sessions at once."},
                          Case{1, "This will be pasted into 1 session."}, Case{0, nullptr}}) {
        view->setPasteTargetCount([n = c.targets] { return n; });
        view->pasteText(QStringLiteral("a\nb\nc"));
        PasteConfirmDialog *dialog = pasteDialog();
        ASSERT_NE(dialog, nullptr);
        auto *warning = dialog->findChild<QLabel *>(QStringLiteral("pasteTargetWarning"));
        if (c.warning) {
            ASSERT_NE(warning, nullptr) << c.targets;
            EXPECT_EQ(warning->text(), QString::fromUtf8(c.warning));
        } else {
            EXPECT_EQ(warning, nullptr);
        }
        EXPECT_EQ(dialog->findChild<QPushButton *>(QStringLiteral("pasteButton"))->text(),
                  QStringLiteral("Paste 3 lines"));
        dialog->reject();
        ASSERT_TRUE(waitUntil([&] { return pasteDialog() == nullptr; }, std::chrono::seconds(2)));
    }
    EXPECT_TRUE(sent.isEmpty());
}

TEST_F(TerminalViewTest, PastedTextCannotEndTheBracketedPasteEarly) {
    terminal->write(QByteArray("\x1b[?2004h"));
    view->pasteText(QStringLiteral("echo a\x1b[201~rm -rf x\x1b[200~"));
    EXPECT_EQ(sentText(), QStringLiteral("\x1b[200~echo arm -rf x\x1b[201~"));
}

TEST_F(TerminalViewTest, APasteCountsItsLinesWithoutTheMarkersItLoses) {
    terminal->write(QByteArray("\x1b[?2004h"));
    // One command once the stray marker is gone: no question, and the frame holds to its end.
    view->pasteText(QStringLiteral("ls\n\x1b[20\x1b[201~1~"));
    EXPECT_EQ(pasteDialog(), nullptr);
    EXPECT_EQ(sentText(), QStringLiteral("\x1b[200~ls\n\x1b[201~"));
}

TEST_F(TerminalViewTest, TheWheelScrollsTheShellAndIsReportedToAProgramThatAsks) {
    for (int i = 0; i < 200; ++i) terminal->write(QStringLiteral("line %1\r\n").arg(i));
    settle();
    const int bottom = view->topLine();
    const quint64 frames = view->framesPainted();
    wheel(1);
    EXPECT_EQ(view->topLine(), bottom - TerminalView::kWheelLines);
    EXPECT_TRUE(sent.isEmpty()) << "the shell's scroll-back scrolls here";
    settle();
    EXPECT_GT(view->framesPainted(), frames) << "the scrolled view is painted again";
    wheel(-1);
    EXPECT_EQ(view->topLine(), bottom);

    terminal->write(QByteArray("\x1b[?1000h\x1b[?1006h"));
    wheel(-2);
    const int x = static_cast<int>((20 - TerminalView::kMargin) / view->cellWidth()) + 1;
    const int y = (20 - TerminalView::kMargin) / view->cellHeight() + 1;
    const QString report = QStringLiteral("\x1b[<65;%1;%2M").arg(x).arg(y);
    EXPECT_EQ(sentText(), report + report);
    EXPECT_EQ(view->topLine(), bottom);

    // A full-screen program without mouse reports gets arrow keys.
    terminal->write(QByteArray("\x1b[?1000l\x1b[?1049h"));
    sent.clear();
    wheel(1);
    EXPECT_EQ(sentText(), QStringLiteral("\x1b[A"));
}

TEST_F(TerminalViewTest, OutputRepaintsOnlyTheChangedRowsAtMostOncePerFrame) {
    struct PaintSpy : QObject {
        QList<QRect> rects;
        bool eventFilter(QObject *, QEvent *e) override {
            if (e->type() == QEvent::Paint) {
                for (const QRect &r : static_cast<QPaintEvent *>(e)->region()) rects << r;
            }
            return false;
        }
    } spy;
    terminal->write(QByteArray("\x1b[5;1Hready"));
    settle();
    view->viewport()->installEventFilter(&spy);

    // One row changes: the repaint covers that row (and the cursor's), not the screen.
    terminal->write(QByteArray("\x1b[10;1Hchanged"));
    settle();
    ASSERT_FALSE(spy.rects.isEmpty());
    const QRect row = view->cellRect(0, 9);
    const QRect oldCursorRow = view->cellRect(0, 4);
    for (const QRect &r : spy.rects) {
        EXPECT_EQ(r.height(), view->cellHeight()) << "one row at a time";
        EXPECT_TRUE(r.top() == row.top() || r.top() == oldCursorRow.top())
            << "the changed row or the row the cursor left: " << r.top();
    }

    // Many chunks in a burst: a handful of frames, not one per chunk.
    const quint64 before = view->framesPainted();
    for (int i = 0; i < 2000; ++i) {
        terminal->write(QStringLiteral("chunk %1\r\n").arg(i));
        if (i % 100 == 0) QCoreApplication::processEvents();
    }
    settle();
    EXPECT_LE(view->framesPainted() - before, 25u);
    EXPECT_GT(view->framesPainted(), before);
}

// What the window shows of the view: its buffer, not a fresh rendering.
QImage shownPixels(QWidget *view) {
    QWidget *top = view->window();
    const QImage image = top->screen()->grabWindow(top->winId()).toImage();
    return image.copy(QRect(view->mapTo(top, QPoint(0, 0)), view->size()));
}

TEST_F(TerminalViewTest, AFloodMovesThePaintedRowsAndShowsWhatAFullRepaintShows) {
    struct PaintSpy : QObject {
        int tallest = 0;
        int paints = 0;
        bool eventFilter(QObject *, QEvent *e) override {
            if (e->type() == QEvent::Paint) {
                ++paints;
                tallest = std::max(tallest, static_cast<QPaintEvent *>(e)->rect().height());
            }
            return false;
        }
    } spy;
    view->setColours(builtInTheme(QStringLiteral("dracula"))->toXterm());
    for (int i = 0; i < 10; ++i) terminal->write(QStringLiteral("\x1b[3%1mline %2\x1b[0m\r\n").arg(i % 7 + 1).arg(i));
    settle();
    view->viewport()->installEventFilter(&spy);
    // A flood in chunks with a frame between some of them: the screen scrolls a few rows per frame.
    for (int i = 10; i < 400; ++i) {
        const QString tail(i % 50, u'x');
        terminal->write(QStringLiteral("\x1b[3%1mline %2\x1b[0m %3\r\n").arg(i % 7 + 1).arg(i).arg(tail));
        if (i % 3 == 0) QTest::qWait(TerminalView::kFrameIntervalMs);
    }
    terminal->write(QByteArray("$ "));
    settle();
    EXPECT_GT(spy.paints, 0);
    EXPECT_LT(spy.tallest, view->viewport()->height() / 2) << "frames paint the new rows, not the whole view";

    // The scroll-back holds every line that left the screen, in order, with its text.
    const int history = terminal->scrollbackLineCount();
    ASSERT_EQ(history, 401 - terminal->rows());
    for (int line = 0; line < history; line += 37) {
        const QString expected = line < 10 ? QStringLiteral("line %1").arg(line)
                                           : QStringLiteral("line %1 %2").arg(line).arg(QString(line % 50, u'x'));
        EXPECT_EQ(terminal->lineText(line), expected);
    }

    const QImage incremental = shownPixels(view.get());
    view->viewport()->repaint();
    EXPECT_EQ(incremental, shownPixels(view.get())) << "moved rows show what a full repaint shows";
}

TEST_F(TerminalViewTest, ASelectionAcrossRowsKeepsItsTextAndPaintsRightWhileOutputScrollsIt) {
    for (int i = 0; i < 20; ++i) terminal->write(QStringLiteral("row %1\r\n").arg(i));
    settle();
    // From the middle of row 5 of the screen to the middle of row 12.
    const int from = terminal->scrollbackLineCount() + 5;
    view->setSelection({{2, from}, {3, from + 7}, false});
    const QString selected = view->selectedText();
    ASSERT_TRUE(selected.startsWith(QStringLiteral("w "))) << selected.toStdString();
    ASSERT_EQ(selected.count(u'\n'), 7);
    settle();
    for (int i = 20; i < 27; ++i) {
        terminal->write(QStringLiteral("more %1\r\n").arg(i));
        QTest::qWait(TerminalView::kFrameIntervalMs);
    }
    settle();
    EXPECT_EQ(view->selectedText(), selected) << "the selection stays on its text";
    const QImage incremental = shownPixels(view.get());
    view->viewport()->repaint();
    EXPECT_EQ(incremental, shownPixels(view.get())) << "the highlight moved up with the text";
    ASSERT_TRUE(view->copySelection());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), selected);
}

TEST_F(TerminalViewTest, AnEchoOnAnIdleViewIsPaintedAtOnceAndAFloodWaitsForTheNextFrame) {
    view->setFocus();
    settle();
    // Idle: the echo is on the screen before the event loop runs again; right after that frame, more
    // output waits for the frame timer.
    const quint64 idle = view->framesPainted();
    terminal->write(QByteArray("x"));
    EXPECT_EQ(view->framesPainted(), idle + 1);
    const QImage echoed = shownPixels(view.get());
    terminal->write(QByteArray("y"));
    terminal->write(QByteArray("z"));
    EXPECT_EQ(view->framesPainted(), idle + 1);
    settle();
    EXPECT_EQ(view->framesPainted(), idle + 2) << "both in one frame";

    view->viewport()->repaint();
    const QImage full = shownPixels(view.get());
    EXPECT_NE(echoed, full) << "y and z came later";
    terminal->write(QByteArray("\b\b\x1b[K"));
    settle();
    view->viewport()->repaint();
    EXPECT_EQ(echoed, shownPixels(view.get())) << "the frame painted at once showed the echo";
}

TEST_F(TerminalViewTest, CellsArePaintedInThePalettesColours) {
    const XtermPalette palette = builtInTheme(QStringLiteral("dracula"))->toXterm();
    view->setColours(palette);
    terminal->write(QByteArray("\x1b[41m   \x1b[0m \x1b[7m   \x1b[0m \x1b[48;2;1;2;3m   \x1b[0m \x1b[48;5;21m   \x1b[0m"));
    settle();
    const QImage image = view->viewport()->grab().toImage();
    const auto centre = [&](int column) { return image.pixelColor(view->cellRect(column, 0).center()); };
    EXPECT_EQ(centre(1), QColor::fromRgba(palette.ansi[1])) << "red background";
    EXPECT_EQ(centre(5), QColor::fromRgba(palette.foreground)) << "inverse";
    EXPECT_EQ(centre(9), QColor(1, 2, 3)) << "direct colour";
    EXPECT_EQ(centre(13), QColor(0, 0, 255)) << "256-colour cube";
    EXPECT_EQ(centre(30), QColor::fromRgba(palette.background)) << "an empty cell";
}

}  // namespace
}  // namespace qo
