#include <gtest/gtest.h>

#include "core/log.h"
#include "services/vnc/vnc_test_servers.h"
#include "widgets/vnc/remote_frame_buffer_widget.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QSignalSpy>
#include <QTest>

using namespace qo;
using namespace qo::test;

namespace {

QByteArray px(quint8 b, quint8 g, quint8 r) { return bytesOf({char(b), char(g), char(r), 0}); }

// Stands in for the worker: collects what the view sends it.
struct FakeWorker {
    std::vector<RemoteFrameBufferIsolateSendMessage> received;
    VncChannel<RemoteFrameBufferIsolateSendMessage> channel{
        [this](RemoteFrameBufferIsolateSendMessage m) { received.push_back(std::move(m)); }};

    void drain() { QCoreApplication::processEvents(); }
    int updateRequests() const {
        return int(std::count(received.begin(), received.end(), kFrameBufferUpdateRequest));
    }
    std::vector<RemoteFrameBufferIsolateSendMessagePointerEvent> pointers() const {
        std::vector<RemoteFrameBufferIsolateSendMessagePointerEvent> out;
        for (const auto &m : received)
            if (auto *p = std::get_if<RemoteFrameBufferIsolateSendMessagePointerEvent>(&m)) out.push_back(*p);
        return out;
    }
    std::vector<RemoteFrameBufferIsolateSendMessageKeyEvent> keys() const {
        std::vector<RemoteFrameBufferIsolateSendMessageKeyEvent> out;
        for (const auto &m : received)
            if (auto *k = std::get_if<RemoteFrameBufferIsolateSendMessageKeyEvent>(&m)) out.push_back(*k);
        return out;
    }
    std::vector<QString> clipboard() const {
        std::vector<QString> out;
        for (const auto &m : received)
            if (auto *c = std::get_if<RemoteFrameBufferIsolateSendMessageClipBoardUpdate>(&m)) out.push_back(c->text);
        return out;
    }
};

RemoteFrameBufferIsolateReceiveMessageFrameBufferUpdate updateOf(int w, int h, const VncWorkerPort &port,
                                                                 std::vector<FrameBufferRectangle> rects) {
    return {h, w, port, std::move(rects)};
}

FrameBufferRectangle raw(int x, int y, int w, int h, QByteArray data) { return {x, y, w, h, FrameBufferEncoding::raw(), data}; }

// A view that is never shown starts no worker; updates are fed to it by hand.
std::unique_ptr<RemoteFrameBufferWidget> detachedView() {
    return std::make_unique<RemoteFrameBufferWidget>(QStringLiteral("127.0.0.1"), 1, std::nullopt);
}

// A server that accepts and then stays silent: a shown view's worker waits in the handshake, and the
// test feeds the view by hand.
std::unique_ptr<ScriptedRfbServer> silentServer() {
    return std::make_unique<ScriptedRfbServer>([](int fd) { readBytes(fd, 12, 200); });
}

}  // namespace

TEST(RemoteFrameBufferWidget, UpdateFrameBufferCopiesRowsAndStopsAtTheEdge) {
    QByteArray fb(4 * 2 * 4, '\0');  // 4×2
    QString error;
    EXPECT_TRUE(RemoteFrameBufferWidget::updateFrameBuffer(fb, 4, 2, raw(1, 1, 2, 1, px(1, 2, 3) + px(4, 5, 6)), &error));
    EXPECT_EQ(fb.mid((1 + 4) * 4, 8), px(1, 2, 3) + px(4, 5, 6));
    // Two rows of 2 at (3,0): the first pixel of each row would run past the row end.
    QByteArray before = fb;
    EXPECT_FALSE(RemoteFrameBufferWidget::updateFrameBuffer(fb, 4, 2, raw(3, 0, 2, 2, QByteArray(16, '\x7f')), &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(fb.mid(3 * 4, 4), QByteArray(4, '\x7f')) << "what was written before the failure stays";
    EXPECT_EQ(fb.mid(4 * 4, 4), before.mid(4 * 4, 4)) << "nothing wraps into the next row";
    // Too few bytes for the rectangle.
    EXPECT_FALSE(RemoteFrameBufferWidget::updateFrameBuffer(fb, 4, 2, raw(0, 0, 2, 1, px(0, 0, 0)), &error));
}

TEST(RemoteFrameBufferWidget, TapsMapToFrameBufferPixels) {
    struct Case {
        QPointF local;
        QSizeF measured;
        QSize image;
        QPoint expected;
    };
    const Case cases[] = {
        {{50, 25}, {100, 50}, {200, 100}, {100, 50}},
        {{99.9, 49.9}, {100, 50}, {200, 100}, {199, 99}},
        {{100, 50}, {100, 50}, {200, 100}, {199, 99}},  // the far edge stays inside
        {{-3, -1}, {100, 50}, {200, 100}, {0, 0}},
        {{10, 20}, {0, 0}, {200, 100}, {10, 20}},       // no size measured yet: no division by zero
        {{500, 20}, {0, 0}, {200, 100}, {199, 20}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(RemoteFrameBufferWidget::mapToFrameBuffer(c.local, c.measured, c.image), c.expected)
            << c.local.x() << "," << c.local.y();
    }
}

TEST(RemoteFrameBufferWidget, AnAllBlackFirstUpdateStillShowsAndAsksForTheNext) {
    FakeWorker worker;
    auto view = detachedView();
    QSignalSpy ready(view.get(), &RemoteFrameBufferWidget::inputChannelReady);
    EXPECT_FALSE(view->isShowingImage());
    view->handleFrameBufferUpdate(updateOf(2, 2, worker.channel.port(), {raw(0, 0, 2, 2, QByteArray(16, '\0'))}));
    EXPECT_TRUE(view->isShowingImage());
    EXPECT_EQ(view->image().pixelColor(1, 1), QColor(Qt::black));
    view->handleFrameBufferUpdate(updateOf(2, 2, worker.channel.port(), {}));
    worker.drain();
    EXPECT_EQ(worker.updateRequests(), 2);
    ASSERT_EQ(ready.count(), 1) << "once per view";

    // The sender handed out posts key events to the first update's worker.
    auto sender = ready.at(0).at(0).value<VncKeyboardSender::KeySender>();
    sender(true, 0x61);
    worker.drain();
    ASSERT_EQ(worker.keys().size(), 1u);
    EXPECT_EQ(worker.keys()[0], (RemoteFrameBufferIsolateSendMessageKeyEvent{true, 0x61}));
}

TEST(RemoteFrameBufferWidget, AppliesRectanglesInOrder) {
    FakeWorker worker;
    auto view = detachedView();
    std::vector<QString> logged;
    setDebugLogSink([&](const QString &line) { logged.push_back(line); });
    // 4×1: blue, green, red, white; then an overlapping copy of the first three one pixel right.
    const QByteArray row = px(0xff, 0, 0) + px(0, 0xff, 0) + px(0, 0, 0xff) + px(0xff, 0xff, 0xff);
    view->handleFrameBufferUpdate(updateOf(4, 1, worker.channel.port(),
                                           {raw(0, 0, 4, 1, row),
                                            {1, 0, 3, 1, FrameBufferEncoding::copyRect(), be16(0) + be16(0)},
                                            raw(3, 0, 2, 1, px(1, 1, 1) + px(2, 2, 2)),        // runs past the edge
                                            {0, 0, 1, 1, FrameBufferEncoding::unsupported(16), QByteArray(9, 'z')},
                                            {0, 0, 1, 1, FrameBufferEncoding::copyRect(), be16(9) + be16(9)}}));
    setDebugLogSink({});
    const QImage &img = view->image();
    EXPECT_EQ(img.pixelColor(0, 0), QColor(0, 0, 0xff));
    EXPECT_EQ(img.pixelColor(1, 0), QColor(0, 0, 0xff)) << "the copy read its source as it was before";
    EXPECT_EQ(img.pixelColor(2, 0), QColor(0, 0xff, 0));
    EXPECT_EQ(img.pixelColor(3, 0), QColor(1, 1, 1)) << "the pixel before the edge was written";
    int errors = 0;
    for (const QString &line : logged) errors += line.contains(QLatin1String("Error updating frame buffer: "));
    EXPECT_EQ(errors, 2) << "the rectangle past the edge and the copy from outside";
    worker.drain();
    EXPECT_EQ(worker.updateRequests(), 1) << "the next update is asked for all the same";
}

TEST(RemoteFrameBufferWidget, LeftAndRightClicksBecomePointerEvents) {
    FakeWorker worker;
    auto view = detachedView();
    view->resize(100, 50);  // the 200×100 image is drawn at half size
    view->handleFrameBufferUpdate(updateOf(200, 100, worker.channel.port(), {}));
    QTest::mousePress(view.get(), Qt::LeftButton, {}, QPoint(10, 20));
    QTest::mouseRelease(view.get(), Qt::LeftButton, {}, QPoint(30, 40));
    QTest::mousePress(view.get(), Qt::RightButton, {}, QPoint(50, 10));
    QTest::mouseRelease(view.get(), Qt::RightButton, {}, QPoint(50, 10));
    QTest::mouseClick(view.get(), Qt::MiddleButton, {}, QPoint(5, 5));
    worker.drain();
    const auto pointers = worker.pointers();
    ASSERT_EQ(pointers.size(), 4u);
    EXPECT_TRUE(pointers[0].button1Down);
    EXPECT_EQ(QPoint(pointers[0].x, pointers[0].y), QPoint(20, 40));
    EXPECT_FALSE(pointers[1].button1Down);
    EXPECT_EQ(QPoint(pointers[1].x, pointers[1].y), QPoint(60, 80));
    EXPECT_TRUE(pointers[2].button3Down);
    EXPECT_FALSE(pointers[2].button1Down);
    EXPECT_FALSE(pointers[3].button3Down);
}

TEST(RemoteFrameBufferWidget, KeysAndClipboardGoOutOnlyWithCaptureAndFocus) {
    auto server = silentServer();
    FakeWorker worker;
    QWidget window;
    auto *view = new RemoteFrameBufferWidget(QStringLiteral("127.0.0.1"), server->port(), std::nullopt, &window);
    window.resize(200, 100);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.activateWindow();
    view->setFocus();
    ASSERT_TRUE(waitUntil([&] { return view->hasFocus(); }));
    // Keys before the first update have nowhere to go.
    QTest::keyClick(view, Qt::Key_A);
    view->handleFrameBufferUpdate(updateOf(2, 2, worker.channel.port(), {}));

    QGuiApplication::clipboard()->setText(QStringLiteral("caf\u00e9"));
    view->pollClipboard();
    view->pollClipboard();  // the same text goes once
    QTest::keyClick(view, Qt::Key_A);
    QTest::keyClick(view, Qt::Key_Return);

    view->setInputCaptureEnabled(false);
    QTest::keyClick(view, Qt::Key_B);
    QGuiApplication::clipboard()->setText(QStringLiteral("elsewhere"));
    view->pollClipboard();
    view->setInputCaptureEnabled(true);
    view->clearFocus();
    view->pollClipboard();
    worker.drain();

    EXPECT_EQ(worker.clipboard(), std::vector<QString>{QStringLiteral("caf\u00e9")});
    const std::vector<RemoteFrameBufferIsolateSendMessageKeyEvent> expected{
        {true, 0x61}, {false, 0x61}, {true, 0xFF0D}, {false, 0xFF0D}};
    EXPECT_EQ(worker.keys(), expected);
}

// ---- against real servers ----

TEST(RemoteFrameBufferWidget, ShowsXvncsWhiteRoot) {
    XvncServer xvnc({}, {QStringLiteral("-wr")});
    ASSERT_TRUE(xvnc.isRunning()) << xvnc.error().toStdString();
    RemoteFrameBufferWidget view(QStringLiteral("127.0.0.1"), xvnc.port(), std::nullopt);
    QSignalSpy ready(&view, &RemoteFrameBufferWidget::inputChannelReady);
    view.resize(320, 240);
    view.show();
    ASSERT_TRUE(waitUntil([&] { return view.isShowingImage() && view.image().pixelColor(160, 120) == QColor(Qt::white); }));
    EXPECT_EQ(view.image().size(), QSize(320, 240));
    EXPECT_EQ(ready.count(), 1);
}

TEST(RemoteFrameBufferWidget, ShowsABlackScreenAndReportsAWrongPassword) {
    XvncServer xvnc(QStringLiteral("right-pw"), {QStringLiteral("-br")});
    ASSERT_TRUE(xvnc.isRunning()) << xvnc.error().toStdString();
    {
        RemoteFrameBufferWidget view(QStringLiteral("127.0.0.1"), xvnc.port(), QStringLiteral("right-pw"));
        view.show();
        ASSERT_TRUE(waitUntil([&] { return view.isShowingImage(); })) << "an all-black screen is still shown";
        EXPECT_EQ(view.image().pixelColor(10, 10), QColor(Qt::black));
    }
    RemoteFrameBufferWidget view(QStringLiteral("127.0.0.1"), xvnc.port(), QStringLiteral("wrong-pw"));
    QSignalSpy errors(&view, &RemoteFrameBufferWidget::errorReported);
    view.show();
    ASSERT_TRUE(waitUntil([&] { return errors.count() > 0; }));
    EXPECT_TRUE(errors.at(0).at(0).toString().startsWith(QStringLiteral("VNC handshake"))) << errors.at(0).at(0).toString().toStdString();
    EXPECT_FALSE(view.isShowingImage());
}

TEST(RemoteFrameBufferWidget, ReportsARefusedPort) {
    const quint16 port = freeTcpPort();
    RemoteFrameBufferWidget view(QStringLiteral("127.0.0.1"), port, std::nullopt);
    QSignalSpy errors(&view, &RemoteFrameBufferWidget::errorReported);
    view.show();
    ASSERT_TRUE(waitUntil([&] { return errors.count() > 0; }));
    EXPECT_EQ(errors.at(0).at(0).toString(), QStringLiteral("Cannot connect to 127.0.0.1:%1: Connection refused").arg(port));
}

TEST(RemoteFrameBufferWidget, ClosingTheViewEndsTheConnection) {
    std::atomic<bool> closed{false};
    ScriptedRfbServer server([&](int fd) {
        ScriptedRfbServer::openWithoutSecurity(fd, 2, 2);
        // Now the client only waits; the connection ends when the view goes.
        closed = readBytes(fd, 1, 15000).isEmpty();
    });
    auto view = std::make_unique<RemoteFrameBufferWidget>(QStringLiteral("127.0.0.1"), server.port(), std::nullopt);
    QSignalSpy ready(view.get(), &RemoteFrameBufferWidget::inputChannelReady);
    view->show();
    QTest::qWait(300);
    view.reset();
    ASSERT_TRUE(waitUntil([&] { return server.finished(); }));
    EXPECT_TRUE(closed);
}

TEST(RemoteFrameBufferWidget, KeysAndClicksReachAnXtermOnX11vnc) {
    X11vncServer x11vnc;
    ASSERT_TRUE(x11vnc.isRunning()) << x11vnc.error().toStdString();
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("typed.txt"));
    QProcess xterm;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), x11vnc.display());
    xterm.setProcessEnvironment(env);
    xterm.start(QStringLiteral("xterm"), {QStringLiteral("-geometry"), QStringLiteral("80x30+0+0"), QStringLiteral("-e"),
                                          QStringLiteral("/bin/sh"), QStringLiteral("-c"),
                                          QStringLiteral("cat > '%1'").arg(out)});
    ASSERT_TRUE(xterm.waitForStarted());
    const std::unique_ptr<QProcess, void (*)(QProcess *)> stopXterm(&xterm, [](QProcess *p) {
        p->kill();
        p->waitForFinished(3000);
    });
    ASSERT_TRUE(waitUntil([&] {
        return runCommand(QStringLiteral("xwininfo"), {QStringLiteral("-display"), x11vnc.display(), QStringLiteral("-root"),
                                                      QStringLiteral("-children")})
            .out.contains("xterm");
    }));
    QTest::qWait(500);  // let xterm start its shell

    QWidget window;
    auto *view = new RemoteFrameBufferWidget(QStringLiteral("127.0.0.1"), x11vnc.port(), std::nullopt, &window);
    window.resize(320, 240);
    view->resize(320, 240);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_TRUE(waitUntil([&] { return view->isShowingImage(); }));
    window.activateWindow();
    view->setFocus();

    // A click moves the server's pointer onto the xterm, which then gets the keys.
    const QRectF drawn = view->imageRect();
    ASSERT_EQ(drawn.size(), QSizeF(320, 240));
    QTest::mouseClick(view, Qt::LeftButton, {}, (drawn.topLeft() + QPointF(100, 60)).toPoint());
    const auto pointerAt = [&] {
        return runCommand(QStringLiteral("env"),
                          {QStringLiteral("DISPLAY=") + x11vnc.display(), QStringLiteral("xdotool"), QStringLiteral("getmouselocation")},
                          {}, 5000)
            .out;
    };
    ASSERT_TRUE(waitUntil([&] { return pointerAt().startsWith("x:100 y:60"); })) << pointerAt().toStdString();

    QTest::keyClicks(view, QStringLiteral("hi there"));
    // Capitals come from the server combining Shift, sent as a key of its own, with the letter.
    QTest::keyPress(view, Qt::Key_Shift);
    QTest::keyClick(view, 'A', Qt::ShiftModifier);
    QTest::keyRelease(view, Qt::Key_Shift, Qt::ShiftModifier);
    QTest::keyClick(view, Qt::Key_Return);
    EXPECT_TRUE(waitUntil([&] { return readFile(out) == QStringLiteral("hi thereA\n"); })) << readFile(out).toStdString();

    // For people to look at: the remote xterm as the view draws it.
    QTest::qWait(300);
    const QString shots = QCoreApplication::applicationDirPath() + QStringLiteral("/../../screenshots");
    QDir().mkpath(shots);
    window.grab().save(shots + QStringLiteral("/vnc_frame_buffer_view.png"));
}

TEST(RemoteFrameBufferWidget, ClicksAndKeysReachAWindowOnXvnc) {
    XvncServer xvnc;
    ASSERT_TRUE(xvnc.isRunning()) << xvnc.error().toStdString();
    // xev reports every button and key event its window receives.
    QProcess xev;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), xvnc.display());
    xev.setProcessEnvironment(env);
    xev.start(QStringLiteral("stdbuf"), {QStringLiteral("-oL"), QStringLiteral("xev"), QStringLiteral("-geometry"),
                                         QStringLiteral("320x240+0+0"), QStringLiteral("-event"), QStringLiteral("button"),
                                         QStringLiteral("-event"), QStringLiteral("keyboard")});
    ASSERT_TRUE(xev.waitForStarted());
    const std::unique_ptr<QProcess, void (*)(QProcess *)> stopXev(&xev, [](QProcess *p) {
        p->kill();
        p->waitForFinished(3000);
    });
    QByteArray events;
    const auto seen = [&](const char *text) {
        return waitUntil([&] {
            events += xev.readAllStandardOutput();
            return events.contains(text);
        });
    };
    ASSERT_TRUE(waitUntil([&] {
        return runCommand(QStringLiteral("env"), {QStringLiteral("DISPLAY=") + xvnc.display(), QStringLiteral("xwininfo"),
                                                  QStringLiteral("-name"), QStringLiteral("Event Tester")},
                          {}, 5000)
                   .exitCode == 0;
    }));

    QWidget window;
    auto *view = new RemoteFrameBufferWidget(QStringLiteral("127.0.0.1"), xvnc.port(), std::nullopt, &window);
    window.resize(320, 240);
    view->resize(320, 240);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_TRUE(waitUntil([&] { return view->isShowingImage(); }));
    window.activateWindow();
    view->setFocus();

    const QPoint at = (view->imageRect().topLeft() + QPointF(100, 60)).toPoint();
    QTest::mouseClick(view, Qt::LeftButton, {}, at);
    EXPECT_TRUE(seen("button 1,")) << events.toStdString();
    QTest::mouseClick(view, Qt::RightButton, {}, at);
    EXPECT_TRUE(seen("button 3,")) << events.toStdString();
    EXPECT_TRUE(events.contains("(100,60)")) << events.toStdString();
    QTest::keyClick(view, Qt::Key_F5);
    EXPECT_TRUE(seen("keysym 0xffc2, F5")) << events.toStdString();
}
