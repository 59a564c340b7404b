// The VNC viewer screen driven as a user would: type into the form, press Connect, read what the
// screen shows; against a scripted RFB server (to check the bytes of the keys), TigerVNC's Xvnc and
// x11vnc on Xvfb.
#include "screens/vnc/vnc_viewer_screen.h"

#include "services/storage/journal_recorder.h"
#include "services/storage/storage_fixture.h"
#include "services/vnc/vnc_test_servers.h"
#include "support/screenshot.h"
#include "support/widget_util.h"
#include "l10n/locale_controller.h"
#include "widgets/vnc/remote_frame_buffer_widget.h"
#include "widgets/kit/app_palette.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpontaneKeyEvent>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <mutex>

namespace qo::test {
namespace {

using namespace Qt::StringLiterals;

// The window around the screen: it notes every key that the screen let through, and has Escape as
// its "back" shortcut, as the page stack gives it.
class Window : public QWidget {
public:
    Window() {
        back.setShortcut(Qt::Key_Escape);
        back.setShortcutContext(Qt::WidgetWithChildrenShortcut);
        QObject::connect(&back, &QAction::triggered, [this] { ++backs; });
        addAction(&back);
    }
    QList<int> keysSeen;
    QAction back;
    int backs = 0;

protected:
    void keyPressEvent(QKeyEvent *event) override { keysSeen << event->key(); }
};

template <typename T = QWidget>
T *byName(const QWidget *root, const QString &name) {
    for (T *w : root->findChildren<T *>())
        if (w->accessibleName() == name && w->isVisibleTo(root)) return w;
    return nullptr;
}

// The label showing exactly this text, when one is visible.
QLabel *shownLabel(const QWidget *root, const QString &text) {
    for (QLabel *l : root->findChildren<QLabel *>())
        if (l->text() == text && l->isVisibleTo(root)) return l;
    return nullptr;
}

class VncViewerScreenTest : public StorageTest {
protected:
    void SetUp() override {
        locale.setSettingsCode(u"en"_s);
        locale.install();
        notes = std::make_unique<LedraNotesStore>(openBox(u"notes"_s), openBox(u"journal"_s), clock);
        journal = std::make_unique<JournalRecorder>(*notes, [] { return AppSettings(); });
    }

    QList<JournalEntry> journalEntries() const { return notes->journal(JournalScope::all(), JournalGroupSet::all()); }

    // A window of the given size holding a fresh screen, shown and with the keyboard.
    VncViewerScreen *showScreen(QSize size = {640, 480}) {
        window = std::make_unique<Window>();
        auto *layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        screen = new VncViewerScreen(journal.get(), window.get());
        layout->addWidget(screen);
        window->resize(size);
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        window->activateWindow();
        return screen;
    }

    void fill(const QString &host, const QString &port, const QString &password = {}) {
        for (const auto &[name, text] : {std::pair{u"Host"_s, host}, {u"Port"_s, port}, {u"Password (optional)"_s, password}}) {
            auto *field = byName<QLineEdit>(screen, name);
            ASSERT_NE(field, nullptr) << name.toStdString();
            field->clear();
            QTest::keyClicks(field, text);
        }
    }

    void pressConnect() {
        auto *button = byName<QPushButton>(screen, u"Connect"_s);
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton);
    }

    void pressToolbar(const QString &name) {
        auto *button = byName<QToolButton>(screen, name);
        ASSERT_NE(button, nullptr) << name.toStdString();
        QTest::mouseClick(button, Qt::LeftButton);
    }

    LocaleController locale;
    std::unique_ptr<LedraNotesStore> notes;
    std::unique_ptr<JournalRecorder> journal;
    std::unique_ptr<Window> window;
    VncViewerScreen *screen = nullptr;
};

// ---- the form ----

TEST(VncPortText, ReadsDecimalOrHexadecimalAndNothingElse) {
    const struct {
        const char *text;
        std::optional<qint64> expected;
    } cases[] = {
        {"5900", 5900}, {"+5901", 5901}, {"-1", -1},     {"0", 0},          {"0x170C", 5900},  {"0X10", 16},
        {"-0x10", -16}, {"007", 7},      {"", {}},       {"0x", {}},        {"59 00", {}},     {"abc", {}},
        {"12a", {}},    {"+-1", {}},     {"5900.0", {}}, {"99999999999999999999", {}},         {"\u0665", {}},
    };
    for (const auto &c : cases) EXPECT_EQ(parseVncPortText(QString::fromUtf8(c.text)), c.expected) << c.text;
}

TEST_F(VncViewerScreenTest, ConnectChecksHostAndPortFirst) {
    // The screen is never shown here, so a view that is made starts no connection.
    VncViewerScreen form(journal.get());
    screen = &form;
    const struct {
        const char *host, *port, *password;
        const char *error;  // none: the viewer opens
        const char *viewHost;
        int viewPort;
        std::optional<QString> viewPassword;
    } cases[] = {
        {"", "5900", "", "Host is required", nullptr, 0, {}},
        {"   ", "5900", "", "Host is required", nullptr, 0, {}},
        {"", "0", "", "Host is required", nullptr, 0, {}},
        {"h", "0", "", "Port must be 1–65535", nullptr, 0, {}},
        {"h", "65536", "", "Port must be 1–65535", nullptr, 0, {}},
        {"h", "-5900", "", "Port must be 1–65535", nullptr, 0, {}},
        {"  vnc.example  ", "", "", nullptr, "vnc.example", 5900, std::nullopt},
        {"h", "abc", "", nullptr, "h", 5900, std::nullopt},
        {"h", " 65535 ", "   ", nullptr, "h", 65535, u"   "_s},
        {"h", "0x170D", " pw ", nullptr, "h", 5901, u" pw "_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.host) + " / " + c.port);
        form.disconnectFromServer();
        fill(QString::fromUtf8(c.host), QString::fromUtf8(c.port), QString::fromUtf8(c.password));
        pressConnect();
        if (c.error) {
            EXPECT_FALSE(form.isViewing());
            EXPECT_EQ(form.view(), nullptr) << "nothing starts";
            EXPECT_EQ(form.errorText(), QString::fromUtf8(c.error));
            EXPECT_NE(shownLabel(&form, QString::fromUtf8(c.error)), nullptr);
            EXPECT_EQ(form.title(), u"VNC viewer"_s);
            continue;
        }
        EXPECT_TRUE(form.isViewing());
        ASSERT_NE(form.view(), nullptr);
        EXPECT_EQ(form.errorText(), std::nullopt) << "a valid Connect clears the last error";
        EXPECT_EQ(form.host(), QString::fromUtf8(c.viewHost));
        EXPECT_EQ(form.port(), c.viewPort);
        EXPECT_EQ(form.password(), c.viewPassword) << "the password goes as typed; empty means none";
        EXPECT_EQ(form.title(), u"VNC viewer · %1:%2"_s.arg(QString::fromUtf8(c.viewHost)).arg(c.viewPort));
        EXPECT_TRUE(form.keyboardCapture());
        EXPECT_NE(byName<QToolButton>(&form, u"Keyboard: sending to remote"_s), nullptr);
        EXPECT_NE(byName<QToolButton>(&form, u"Disconnect"_s), nullptr);
    }
    form.disconnectFromServer();
    EXPECT_EQ(byName<QToolButton>(&form, u"Disconnect"_s), nullptr) << "the viewer's actions go with it";
}

TEST_F(VncViewerScreenTest, ARefusedPortBringsBackTheFormWithTheReason) {
    const quint16 port = freeTcpPort();
    showScreen();
    fill(u" 127.0.0.1 "_s, QString::number(port), u"secret"_s);
    pressConnect();
    ASSERT_TRUE(screen->isViewing());
    QPointer<RemoteFrameBufferWidget> view = screen->view();
    ASSERT_TRUE(waitUntil([&] { return !screen->isViewing(); }));

    const QString reason = u"Cannot connect to 127.0.0.1:%1: Connection refused"_s.arg(port);
    EXPECT_EQ(screen->errorText(), reason);
    EXPECT_NE(shownLabel(screen, reason), nullptr);
    EXPECT_EQ(screen->title(), u"VNC viewer"_s);
    // What was typed is still there.
    EXPECT_EQ(byName<QLineEdit>(screen, u"Host"_s)->text(), u" 127.0.0.1 "_s);
    EXPECT_EQ(byName<QLineEdit>(screen, u"Port"_s)->text(), QString::number(port));
    EXPECT_EQ(byName<QLineEdit>(screen, u"Password (optional)"_s)->text(), u"secret"_s);
    EXPECT_TRUE(waitUntil([&] { return view.isNull(); })) << "the failed view is removed";
    EXPECT_TRUE(journalEntries().isEmpty()) << "no entry for a connection that never showed a screen";

    // Enter in a field connects again; a valid input clears the reason at once.
    QTest::keyClick(byName<QLineEdit>(screen, u"Host"_s), Qt::Key_Return);
    EXPECT_TRUE(screen->isViewing());
    EXPECT_EQ(screen->errorText(), std::nullopt);
    EXPECT_EQ(shownLabel(screen, reason), nullptr);
}

// ---- keys and the connection, byte by byte ----

// An update of one raw rectangle at (0, 0) filled with one byte value.
QByteArray oneRectangleUpdate(quint16 width, quint16 height, char fill) {
    return bytesOf({0, 0}) + be16(1) + be16(0) + be16(0) + be16(width) + be16(height) + be32(0) +
           QByteArray(qsizetype(width) * height * 4, fill);
}

// A server that takes one connection without security, sends one 2×2 update when told to and then
// notes every key event until the client goes.
struct KeyRecordingServer {
    std::mutex mutex;
    std::vector<std::pair<bool, quint32>> keys;
    std::atomic<bool> sendUpdate{false};
    std::atomic<bool> spokeEarly{false};
    std::atomic<bool> closed{false};
    std::unique_ptr<ScriptedRfbServer> server;

    KeyRecordingServer() {
        server = std::make_unique<ScriptedRfbServer>([this](int fd) { run(fd); });
    }

    std::vector<std::pair<bool, quint32>> keysSoFar() {
        std::lock_guard lock(mutex);
        return keys;
    }

    void run(int fd) {
        ScriptedRfbServer::openWithoutSecurity(fd, 2, 2);
        for (int waited = 0; !sendUpdate && waited < 20000; waited += 10) QThread::msleep(10);
        pollfd p{fd, POLLIN, 0};
        spokeEarly = ::poll(&p, 1, 0) > 0;
        writeAllBytes(fd, oneRectangleUpdate(2, 2, '\x80'));
        for (;;) {
            pollfd q{fd, POLLIN, 0};
            if (::poll(&q, 1, 20000) <= 0) return;
            char type = 0;
            const ssize_t n = ::recv(fd, &type, 1, 0);
            if (n == 0) {
                closed = true;
                return;
            }
            if (n < 0) return;
            switch (type) {
            case 0: readBytes(fd, 19); break;
            case 2: {
                const QByteArray head = readBytes(fd, 3);
                readBytes(fd, 4 * ((quint8(head[1]) << 8) | quint8(head[2])));
                break;
            }
            case 3: readBytes(fd, 9); break;
            case 4: {
                const QByteArray body = readBytes(fd, 7);
                const quint32 key = (quint32(quint8(body[3])) << 24) | (quint32(quint8(body[4])) << 16) |
                                    (quint32(quint8(body[5])) << 8) | quint8(body[6]);
                std::lock_guard lock(mutex);
                keys.emplace_back(body[0] != 0, key);
                break;
            }
            case 5: readBytes(fd, 5); break;
            case 6: {
                const QByteArray head = readBytes(fd, 7);
                readBytes(fd, int((quint8(head[5]) << 8) | quint8(head[6])));
                break;
            }
            default: return;
            }
        }
    }
};

void sendKey(QWidget *to, QEvent::Type type, int key, const QString &text, bool autoRepeat = false) {
    QKeyEvent event(type, key, Qt::NoModifier, text, autoRepeat);
    QApplication::sendEvent(to, &event);
}

TEST_F(VncViewerScreenTest, KeysGoOutAfterTheFirstUpdateWhileTheKeyboardIsOn) {
    KeyRecordingServer server;
    showScreen();
    fill(u"127.0.0.1"_s, QString::number(server.server->port()));
    pressConnect();
    ASSERT_TRUE(screen->isViewing());
    RemoteFrameBufferWidget *view = screen->view();
    ASSERT_TRUE(waitUntil([&] { return view->hasFocus(); })) << "the viewer takes the keyboard";

    // Nothing to send them to yet: they go on to the window, and Escape still goes back.
    QTest::keyClick(view, Qt::Key_Q);
    EXPECT_EQ(window->keysSeen, QList<int>{Qt::Key_Q});
    QTest::keyClick(view, Qt::Key_Escape);
    EXPECT_EQ(window->backs, 1);
    server.sendUpdate = true;
    ASSERT_TRUE(waitUntil([&] { return screen->keyboardReady() && view->isShowingImage(); }));
    EXPECT_FALSE(server.spokeEarly) << "no key went out before the first update";
    EXPECT_TRUE(waitUntil([&] { return journalEntries().size() == 1; }));

    QTest::keyClick(view, Qt::Key_A);
    // Now Escape is the server's.
    QTest::keyClick(view, Qt::Key_Escape);
    EXPECT_EQ(window->backs, 1);
    // A held key: its repeats are not sent.
    sendKey(view, QEvent::KeyPress, Qt::Key_S, u"s"_s);
    sendKey(view, QEvent::KeyPress, Qt::Key_S, u"s"_s, true);
    sendKey(view, QEvent::KeyRelease, Qt::Key_S, {}, true);
    sendKey(view, QEvent::KeyRelease, Qt::Key_S, {});
    // Keys found only through their typed character: released as pressed, though a release carries
    // no character.
    sendKey(view, QEvent::KeyPress, Qt::Key_Eacute, u"\u00e9"_s);
    sendKey(view, QEvent::KeyRelease, Qt::Key_Eacute, {});
    sendKey(view, QEvent::KeyPress, 0x0416, u"\u0436"_s);
    sendKey(view, QEvent::KeyRelease, 0x0416, {});

    // Keyboard off: keys stay here and go on to the window.
    pressToolbar(u"Keyboard: sending to remote"_s);
    EXPECT_FALSE(screen->keyboardCapture());
    ASSERT_NE(byName<QToolButton>(screen, u"Keyboard: not sending"_s), nullptr);
    window->keysSeen.clear();
    QTest::keyClick(view, Qt::Key_B);
    EXPECT_EQ(window->keysSeen, QList<int>{Qt::Key_B});
    // Tab now moves on to the toggle, and Space there turns the keyboard on again, which gives the
    // viewer the keyboard back.
    QTest::keyClick(view, Qt::Key_Tab);
    auto *toggle = byName<QToolButton>(screen, u"Keyboard: not sending"_s);
    ASSERT_TRUE(waitUntil([&] { return toggle->hasFocus(); }));
    QTest::keyClick(toggle, Qt::Key_Space);
    EXPECT_TRUE(screen->keyboardCapture());
    EXPECT_TRUE(waitUntil([&] { return view->hasFocus(); }));
    QTest::keyClick(view, Qt::Key_Return);

    const std::vector<std::pair<bool, quint32>> expected{
        {true, 0x61},       {false, 0x61},       {true, 0xFF1B}, {false, 0xFF1B}, {true, 0x73},   {false, 0x73},   {true, 0xE9},
        {false, 0xE9},      {true, 0x01000436u}, {false, 0x01000436u},
        {true, 0xFF0D},     {false, 0xFF0D}};
    EXPECT_TRUE(waitUntil([&] { return server.keysSoFar().size() >= expected.size(); }));
    EXPECT_EQ(server.keysSoFar(), expected);

    // Disconnect: back to the form, without an error, and the connection is closed.
    QPointer<RemoteFrameBufferWidget> gone = view;
    pressToolbar(u"Disconnect"_s);
    EXPECT_FALSE(screen->isViewing());
    EXPECT_EQ(screen->errorText(), std::nullopt);
    EXPECT_EQ(screen->title(), u"VNC viewer"_s);
    EXPECT_NE(byName<QPushButton>(screen, u"Connect"_s), nullptr);
    EXPECT_TRUE(waitUntil([&] { return server.closed.load(); })) << "the server saw the client go";
    EXPECT_TRUE(gone.isNull());
    EXPECT_EQ(journalEntries().size(), 1) << "one entry per connection";
}

TEST_F(VncViewerScreenTest, CtrlWheelZoomsUpToTheRemoteScreensOwnSize) {
    ScriptedRfbServer server([](int fd) {
        ScriptedRfbServer::openWithoutSecurity(fd, 1280, 960);
        writeAllBytes(fd, oneRectangleUpdate(1, 1, '\x7f'));
    });
    showScreen({640, 480});
    fill(u"127.0.0.1"_s, QString::number(server.port()));
    pressConnect();
    ASSERT_TRUE(waitUntil([&] { return screen->view() && screen->view()->isShowingImage(); }));
    RemoteFrameBufferWidget *view = screen->view();
    const QSize area = view->size();
    ASSERT_LT(view->imageRect().width(), 1280) << "at first the whole remote screen fits";

    const auto wheel = [&](int steps, Qt::KeyboardModifiers modifiers) {
        QWheelEvent event(QPointF(5, 5), view->mapToGlobal(QPointF(5, 5)), {}, {0, 120 * steps}, Qt::NoButton, modifiers,
                          Qt::NoScrollPhase, false);
        // As from the mouse.
        QSpontaneKeyEvent::setSpontaneous(&event);
        QApplication::sendEvent(view, &event);
    };
    wheel(1, Qt::ControlModifier);
    EXPECT_EQ(view->width(), int(area.width() * 1.25));
    wheel(20, Qt::ControlModifier);
    EXPECT_EQ(view->imageRect().size(), QSizeF(1280, 960)) << "zoomed in as far as the remote screen's own size";
    EXPECT_LE(view->width(), 1280 + area.width() / 2) << "and no further";
    // A plain wheel pans.
    auto *scroll = screen->findChild<QScrollArea *>(u"vnc-viewer-area"_s);
    ASSERT_NE(scroll, nullptr);
    const int before = scroll->verticalScrollBar()->value();
    wheel(-2, Qt::NoModifier);
    EXPECT_GT(scroll->verticalScrollBar()->value(), before);
    wheel(-30, Qt::ControlModifier);
    EXPECT_EQ(view->size(), area) << "zoomed out no further than the fitting size";
}

TEST_F(VncViewerScreenTest, LeavingTheScreenClosesTheConnection) {
    KeyRecordingServer server;
    server.sendUpdate = true;
    showScreen();
    fill(u"127.0.0.1"_s, QString::number(server.server->port()));
    pressConnect();
    ASSERT_TRUE(waitUntil([&] { return screen->keyboardReady(); }));
    window.reset();
    EXPECT_TRUE(waitUntil([&] { return server.closed.load(); }));
}

// ---- against real servers ----

TEST_F(VncViewerScreenTest, ConnectsToXvncWithoutPasswordAndJournalsIt) {
    XvncServer xvnc({}, {u"-wr"_s});
    ASSERT_TRUE(xvnc.isRunning()) << xvnc.error().toStdString();
    showScreen();
    fill(u"127.0.0.1"_s, QString::number(xvnc.port()));
    pressConnect();
    ASSERT_TRUE(waitUntil([&] {
        return screen->view() && screen->view()->isShowingImage() &&
               screen->view()->image().pixelColor(160, 120) == QColor(Qt::white);
    }));
    EXPECT_EQ(screen->title(), u"VNC viewer · 127.0.0.1:%1"_s.arg(xvnc.port()));
    ASSERT_TRUE(waitUntil([&] { return journalEntries().size() == 1; }));
    const JournalEntry entry = journalEntries().first();
    EXPECT_EQ(entry.kind, JournalKind::vncOpen);
    EXPECT_EQ(entry.text, u"127.0.0.1:%1"_s.arg(xvnc.port()));
    EXPECT_EQ(entry.meta, (JournalMeta{{u"host"_s, u"127.0.0.1"_s}, {u"port"_s, QString::number(xvnc.port())}}));
}

TEST_F(VncViewerScreenTest, VncAuthenticationWithTheRightAndAWrongPassword) {
    XvncServer xvnc(u"right-pw"_s, {u"-wr"_s});
    ASSERT_TRUE(xvnc.isRunning()) << xvnc.error().toStdString();
    showScreen();
    fill(u"127.0.0.1"_s, QString::number(xvnc.port()), u"right-pw"_s);
    pressConnect();
    ASSERT_TRUE(waitUntil([&] { return screen->view() && screen->view()->isShowingImage(); }));
    EXPECT_EQ(screen->view()->image().pixelColor(10, 10), QColor(Qt::white));
    pressToolbar(u"Disconnect"_s);

    fill(u"127.0.0.1"_s, QString::number(xvnc.port()), u"wrong-pw"_s);
    pressConnect();
    ASSERT_TRUE(screen->isViewing());
    ASSERT_TRUE(waitUntil([&] { return !screen->isViewing(); }));
    ASSERT_TRUE(screen->errorText());
    EXPECT_TRUE(screen->errorText()->startsWith(u"VNC handshake with 127.0.0.1:%1 failed"_s.arg(xvnc.port())))
        << screen->errorText()->toStdString();
    EXPECT_NE(shownLabel(screen, *screen->errorText()), nullptr);
    EXPECT_EQ(journalEntries().size(), 1) << "only the connection that got through";
}

TEST_F(VncViewerScreenTest, ClicksAndKeysReachAnXtermOnX11vnc) {
    X11vncServer x11vnc;
    ASSERT_TRUE(x11vnc.isRunning()) << x11vnc.error().toStdString();
    QTemporaryDir dir;
    const QString out = dir.filePath(u"typed.txt"_s);
    QProcess xterm;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"DISPLAY"_s, x11vnc.display());
    xterm.setProcessEnvironment(env);
    xterm.start(u"xterm"_s, {u"-geometry"_s, u"80x30+0+0"_s, u"-e"_s, u"/bin/sh"_s, u"-c"_s, u"cat > '%1'"_s.arg(out)});
    ASSERT_TRUE(xterm.waitForStarted());
    const std::unique_ptr<QProcess, void (*)(QProcess *)> stopXterm(&xterm, [](QProcess *p) {
        p->kill();
        p->waitForFinished(3000);
    });
    ASSERT_TRUE(waitUntil([&] {
        return runCommand(u"xwininfo"_s, {u"-display"_s, x11vnc.display(), u"-root"_s, u"-children"_s}).out.contains("xterm");
    }));
    QTest::qWait(500);  // let xterm start its shell

    showScreen({320, 240 + 44});
    fill(u"127.0.0.1"_s, QString::number(x11vnc.port()));
    pressConnect();
    ASSERT_TRUE(waitUntil([&] { return screen->view() && screen->view()->isShowingImage(); }));
    RemoteFrameBufferWidget *view = screen->view();
    ASSERT_TRUE(waitUntil([&] { return view->hasFocus(); }));

    // A click moves the server's pointer onto the xterm, which then gets the keys.
    const QRectF drawn = view->imageRect();
    ASSERT_EQ(drawn.size(), QSizeF(320, 240));
    QTest::mouseClick(view, Qt::LeftButton, {}, (drawn.topLeft() + QPointF(100, 60)).toPoint());
    const auto pointerAt = [&] {
        return runCommand(u"env"_s, {u"DISPLAY="_s + x11vnc.display(), u"xdotool"_s, u"getmouselocation"_s}, {}, 5000).out;
    };
    ASSERT_TRUE(waitUntil([&] { return pointerAt().startsWith("x:100 y:60"); })) << pointerAt().toStdString();

    QTest::keyClicks(view, u"ab"_s);
    pressToolbar(u"Keyboard: sending to remote"_s);
    QTest::keyClicks(view, u"zz"_s);  // stays local
    pressToolbar(u"Keyboard: not sending"_s);
    ASSERT_TRUE(waitUntil([&] { return view->hasFocus(); }));
    QTest::keyClicks(view, u"c"_s);
    QTest::keyClick(view, Qt::Key_Return);
    EXPECT_TRUE(waitUntil([&] { return readFile(out) == u"abc\n"_s; })) << readFile(out).toStdString();

    pressToolbar(u"Disconnect"_s);
    EXPECT_FALSE(screen->isViewing());
    EXPECT_EQ(screen->errorText(), std::nullopt);
}

// ---- screenshots ----

TEST_F(VncViewerScreenTest, ScreenshotOfTheForm) {
    QO_RUN_UNDER_XVFB();
    kit::applyAppTheme(*builtInTheme(u"clean_dark"_s));
    showScreen({900, 620});
    saveScreenshot(window.get(), u"vnc_viewer_form"_s);

    const quint16 port = freeTcpPort();
    fill(u"127.0.0.1"_s, QString::number(port), u"hunter2"_s);
    pressConnect();
    ASSERT_TRUE(waitUntil([&] { return screen->errorText().has_value(); }));
    saveScreenshot(window.get(), u"vnc_viewer_form_error"_s);
}

TEST_F(VncViewerScreenTest, ScreenshotOfAConnectedViewer) {
    QO_RUN_UNDER_XVFB();
    kit::applyAppTheme(*builtInTheme(u"clean_dark"_s));
    XvncServer xvnc({}, {u"-geometry"_s, u"800x500"_s});
    ASSERT_TRUE(xvnc.isRunning()) << xvnc.error().toStdString();
    QProcess xterm;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"DISPLAY"_s, xvnc.display());
    xterm.setProcessEnvironment(env);
    xterm.start(u"xterm"_s, {u"-geometry"_s, u"90x24+20+20"_s, u"-e"_s, u"/bin/sh"_s, u"-c"_s,
                             u"echo '$ uname -sr'; uname -sr; echo '$ ls /usr'; ls /usr; exec sleep 600"_s});
    ASSERT_TRUE(xterm.waitForStarted());
    const std::unique_ptr<QProcess, void (*)(QProcess *)> stopXterm(&xterm, [](QProcess *p) {
        p->kill();
        p->waitForFinished(3000);
    });
    showScreen({900, 620});
    fill(u"127.0.0.1"_s, QString::number(xvnc.port()));
    pressConnect();
    ASSERT_TRUE(waitUntil([&] { return screen->view() && screen->view()->isShowingImage(); }));
    QTest::qWait(1500);  // let xterm draw its text and the view catch up
    saveScreenshot(window.get(), u"vnc_viewer_connected"_s);
}

}  // namespace
}  // namespace qo::test
