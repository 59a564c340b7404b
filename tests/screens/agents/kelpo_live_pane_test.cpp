// The live pane on its own: frames drawn, what it sends for keys, the wheel and its size, and what
// the frames may not do outside the pane.

#include "screens/agents/kelpo_live_pane.h"

#include "screens/screen_test_util.h"

#include "services/kelpo/kelpo_protocol.h"
#include "widgets/terminal/terminal_view.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QTest>
#include <QWheelEvent>

namespace qo {
namespace {

using test::spin;
using test::waitUntil;

QString u(const char *text) { return QString::fromUtf8(text); }

class KelpoLivePaneTest : public test::ScreenTest {
protected:
    KelpoLivePane *open() {
        pane = new KelpoLivePane([this](const QString &line) { lines << line; }, [this] { ++closed; });
        show(pane);
        pane->view()->setFocus();
        spin();
        return pane;
    }
    QString screenText() const { return pane->terminal()->bufferText(); }
    void wheel(QPoint angle, QPointF at) {
        QWheelEvent event(at, pane->view()->viewport()->mapToGlobal(at), QPoint(), angle, Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(pane->view()->viewport(), &event);
    }
    QStringList inputs() const { return lines.filter(u("terminal.input")); }

    KelpoLivePane *pane = nullptr;
    QStringList lines;
    int closed = 0;
};

TEST_F(KelpoLivePaneTest, DrawsFramesAndStartsInTheAlternateScreenWithItsOwnPalette) {
    open();
    EXPECT_TRUE(pane->terminal()->isUsingAltBuffer());
    pane->showFrame("\x1b[2;3Hhello \xc3\xa9t\xc3\xa9");
    EXPECT_TRUE(screenText().contains(u("hello été")));
    // A character cut at the end of a frame is drawn as a replacement character.
    pane->showFrame("\r\ncut \xe2\x82");
    EXPECT_TRUE(screenText().contains(u("cut \uFFFD")));
    EXPECT_EQ(pane->view()->colours(), KelpoLivePane::palette());
    EXPECT_EQ(pane->view()->textStyle().fontSize, 13);
    EXPECT_EQ(pane->view()->textStyle().fontFamily, u("monospace"));
}

TEST_F(KelpoLivePaneTest, KeysBecomeInputLines) {
    open();
    lines.clear();
    QTest::keyClick(pane->view(), Qt::Key_A, Qt::NoModifier, -1);
    ASSERT_FALSE(inputs().isEmpty());
    EXPECT_EQ(inputs().at(0), u(R"({"type":"terminal.input","text":"a"})"));
    lines.clear();
    QTest::keyClick(pane->view(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(inputs(), QStringList{u(R"({"type":"terminal.input","text":"\u0003"})")});
    lines.clear();
    QTest::keyClick(pane->view(), Qt::Key_Return);
    EXPECT_EQ(inputs(), QStringList{u(R"({"type":"terminal.input","text":"\r"})")});
    // A character typed with AltGr (Ctrl and Alt together) is inserted as it is.
    lines.clear();
    QKeyEvent altGr(QEvent::KeyPress, Qt::Key_At, Qt::ControlModifier | Qt::AltModifier, u("@"));
    QCoreApplication::sendEvent(pane->view(), &altGr);
    EXPECT_EQ(inputs(), QStringList{u(R"({"type":"terminal.input","text":"@"})")});
}

TEST_F(KelpoLivePaneTest, EachWheelStepIsAScrollLineAtTheCellAndSidewaysIsSilent) {
    open();
    lines.clear();
    const QPointF at = pane->view()->cellRect(10, 4).center();
    for (int i = 0; i < 3; ++i) wheel({0, 120}, at);
    const QString up =
        u(R"({"type":"terminal.scroll","direction":"up","lines":1,"source":"wheel","column":10,"row":4})");
    EXPECT_EQ(lines, QStringList({up, up, up}));
    lines.clear();
    wheel({0, -120}, at);
    EXPECT_EQ(lines,
              QStringList{u(
                  R"({"type":"terminal.scroll","direction":"down","lines":1,"source":"wheel","column":10,"row":4})")});
    lines.clear();
    wheel({120, 0}, at);
    wheel({-120, 0}, at);
    EXPECT_TRUE(lines.isEmpty()) << lines.join(u("\n")).toStdString();
}

TEST_F(KelpoLivePaneTest, ASizeIsSentAsAResizeLine) {
    open();
    host->resize(500, 400);
    spin();
    lines.clear();
    host->resize(900, 700);
    ASSERT_TRUE(waitUntil([&] { return !lines.filter(u("terminal.resize")).isEmpty(); }));
    const QString expected = KelpoControlLine::resize(pane->terminal()->columns(), pane->terminal()->rows());
    EXPECT_EQ(lines.filter(u("terminal.resize")).last(), expected);
}

TEST_F(KelpoLivePaneTest, FramesCannotSetTheClipboardOrTheTitleOrOpenLinks) {
    open();
    QGuiApplication::clipboard()->setText(u("mine"));
    host->setWindowTitle(u("window"));
    lines.clear();
    pane->showFrame(
        "\x1b]52;c;ZXZpbA==\x07\x1b]0;evil title\x07\x1b]2;evil\x07"
        "\x1b]8;;https://example.invalid/\x07link\x1b]8;;\x07\x1b]7;file://h/tmp\x07 done");
    spin();
    EXPECT_TRUE(screenText().contains(u("link done")));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), u("mine"));
    EXPECT_EQ(host->windowTitle(), u("window"));
    EXPECT_EQ(pane->window()->windowTitle(), u("window"));
    EXPECT_TRUE(lines.isEmpty());
}

TEST_F(KelpoLivePaneTest, TheEndOfTheStreamClosesOnce) {
    open();
    pane->endStream();
    pane->endStream();
    EXPECT_EQ(closed, 1);
    // Nothing goes out afterwards.
    lines.clear();
    QTest::keyClick(pane->view(), Qt::Key_B);
    EXPECT_TRUE(lines.isEmpty());
}

}  // namespace
}  // namespace qo
