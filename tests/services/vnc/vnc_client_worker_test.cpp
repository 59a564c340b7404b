#include <gtest/gtest.h>

#include "services/vnc/remote_frame_buffer_client_isolate.h"
#include "services/vnc/vnc_test_servers.h"

#include <QDir>
#include <QElapsedTimer>

#include <vector>

#include <csignal>

using namespace qo;
using namespace qo::test;

namespace {

// The view's side of a worker: collects what arrives on the view's channel.
struct ViewSide {
    std::vector<RemoteFrameBufferIsolateReceiveMessageFrameBufferUpdate> updates;
    std::vector<QString> clipboard;
    std::optional<VncWorkerFailure> failure;
    VncChannel<RemoteFrameBufferViewMessage> channel{[this](RemoteFrameBufferViewMessage m) {
        if (auto *f = std::get_if<VncWorkerFailure>(&m)) {
            failure = *f;
            return;
        }
        auto &r = std::get<RemoteFrameBufferIsolateReceiveMessage>(m);
        if (auto *u = std::get_if<RemoteFrameBufferIsolateReceiveMessageFrameBufferUpdate>(&r)) updates.push_back(*u);
        else clipboard.push_back(std::get<RemoteFrameBufferIsolateReceiveMessageClipBoardUpdate>(r).text);
    }};

    std::unique_ptr<RemoteFrameBufferWorker> start(quint16 port, std::optional<QString> password = std::nullopt,
                                                   const QString &host = QStringLiteral("127.0.0.1")) {
        return startRemoteFrameBufferClient({host, password, port, channel.port()});
    }
    bool waitForUpdates(size_t n) {
        return waitUntil([&] { return updates.size() >= n || failure.has_value(); }) && updates.size() >= n;
    }
    bool waitForFailure() {
        return waitUntil([&] { return failure.has_value(); });
    }
};

// Runs the client side of the opening as a 3.8 server offering None, up to and including the
// client's first update request; the bytes the client sent go to `seen`.
struct Opening {
    QByteArray version, security, clientInit, pixelFormat, encodingsHeader, encodings, firstRequest;
};

bool serverOpening(int fd, quint16 width, quint16 height, Opening *seen) {
    if (!writeAllBytes(fd, "RFB 003.008\n")) return false;
    seen->version = readBytes(fd, 12);
    writeAllBytes(fd, QByteArray("\x01\x01", 2));  // one security type: None
    seen->security = readBytes(fd, 1);
    writeAllBytes(fd, be32(0));  // SecurityResult OK
    seen->clientInit = readBytes(fd, 1);
    writeAllBytes(fd, ScriptedRfbServer::serverInit(width, height));
    seen->pixelFormat = readBytes(fd, 20);
    seen->encodingsHeader = readBytes(fd, 4);
    const int n = seen->encodingsHeader.size() == 4 ? (quint8(seen->encodingsHeader[2]) << 8 | quint8(seen->encodingsHeader[3])) : 0;
    seen->encodings = readBytes(fd, 4 * n);
    seen->firstRequest = readBytes(fd, 10);
    return seen->firstRequest.size() == 10;
}

QByteArray pixel(quint8 b, quint8 g, quint8 r) { return bytesOf({char(b), char(g), char(r), 0}); }

}  // namespace

TEST(VncClientWorker, SpeaksTheOpeningAndForwardsUpdatesAndInput) {
    Opening seen;
    QByteArray afterUpdate;  // everything the client sent once it had the first update
    ScriptedRfbServer server([&](int fd) {
        if (!serverOpening(fd, 4, 2, &seen)) return;
        QByteArray update("\x00\x00", 2);
        update += be16(3);
        // raw 4×2: eight distinct pixels
        update += be16(0) + be16(0) + be16(4) + be16(2) + be32(0);
        for (int i = 0; i < 8; ++i) update += pixel(quint8(i), quint8(10 + i), quint8(20 + i));
        // copy the 2×1 block at (0,0) to (2,1)
        update += be16(2) + be16(1) + be16(2) + be16(1) + be32(1) + be16(0) + be16(0);
        // and raw pixels over the same place
        update += be16(2) + be16(1) + be16(2) + be16(1) + be32(0) + pixel(1, 2, 3) + pixel(4, 5, 6);
        // a bell between updates is read and dropped, and cut text arrives in Latin-1
        update += QByteArray("\x02", 1);
        update += QByteArray("\x03\x00\x00\x00", 4) + be32(5) + QByteArray("h\xe9llo");
        writeAllBytes(fd, update);
        // key (8) + pointer (6) + cut text (8 + 4) + incremental request (10)
        afterUpdate = readBytes(fd, 8 + 6 + 12 + 10);
        // The answer to the incremental request: nothing changed.
        writeAllBytes(fd, QByteArray("\x00\x00", 2) + be16(0));
    });
    ViewSide view;
    auto worker = view.start(server.port());
    ASSERT_TRUE(view.waitForUpdates(1)) << (view.failure ? view.failure->text.toStdString() : "no update");

    EXPECT_EQ(seen.version, QByteArray("RFB 003.008\n"));
    EXPECT_EQ(seen.security, QByteArray("\x01", 1));
    EXPECT_EQ(seen.clientInit, QByteArray("\x01", 1)) << "shared flag";
    // SetPixelFormat: 32 bpp, depth 24, little-endian, true colour, maxima 255, shifts 16/8/0.
    EXPECT_EQ(seen.pixelFormat.toHex(), QByteArray("000000002018000100ff00ff00ff100800000000"));
    EXPECT_EQ(seen.encodingsHeader.toHex(), QByteArray("02000002"));
    EXPECT_EQ(seen.encodings.toHex(), QByteArray("0000000100000000")) << "CopyRect, then Raw";
    EXPECT_EQ(seen.firstRequest.toHex(), QByteArray("03000000000000040002")) << "non-incremental, whole screen";

    const auto &u = view.updates[0];
    EXPECT_EQ(u.frameBufferWidth, 4);
    EXPECT_EQ(u.frameBufferHeight, 2);
    ASSERT_EQ(u.update.size(), 3u);
    EXPECT_EQ(u.update[0].encoding, FrameBufferEncoding::raw());
    EXPECT_EQ(u.update[0].data.size(), 32);
    EXPECT_EQ(u.update[0].data.mid(4 * 5, 4), pixel(5, 15, 25));
    EXPECT_EQ(u.update[1], (FrameBufferRectangle{2, 1, 2, 1, FrameBufferEncoding::copyRect(), QByteArray(4, '\0')}));
    EXPECT_EQ(u.update[2], (FrameBufferRectangle{2, 1, 2, 1, FrameBufferEncoding::raw(), pixel(1, 2, 3) + pixel(4, 5, 6)}));
    ASSERT_TRUE(waitUntil([&] { return !view.clipboard.empty(); }));
    EXPECT_EQ(view.clipboard[0], QStringLiteral("h\u00e9llo"));

    // Input through the port the update carried. Buttons 2 and 4–8 never reach the server.
    u.sendPort.post(RemoteFrameBufferIsolateSendMessageKeyEvent{true, 0xFF0D});
    RemoteFrameBufferIsolateSendMessagePointerEvent pointer;
    pointer.button1Down = pointer.button2Down = pointer.button3Down = pointer.button4Down = pointer.button8Down = true;
    pointer.x = 3;
    pointer.y = 1;
    u.sendPort.post(pointer);
    u.sendPort.post(RemoteFrameBufferIsolateSendMessageClipBoardUpdate{QStringLiteral("a\u20ac\r\nb")});
    u.sendPort.post(kFrameBufferUpdateRequest);
    ASSERT_TRUE(waitUntil([&] { return server.finished(); }));
    EXPECT_EQ(afterUpdate.toHex(), QByteArray("040100000000ff0d"      // KeyEvent down Return
                                              "0505" "0003" "0001"    // PointerEvent, mask 1|4
                                              "06000000" "00000004" "613f0a62"  // "a?\nb"
                                              "03010000000000040002"));  // incremental request
    EXPECT_FALSE(view.failure);
    ASSERT_TRUE(view.waitForUpdates(2));
    EXPECT_TRUE(view.updates[1].update.empty());
    EXPECT_EQ(view.updates[1].sendPort, view.updates[0].sendPort) << "every update carries the same worker port";
}

TEST(VncClientWorker, ServerLimitsEndTheWorkerWithAFailure) {
    struct Case {
        const char *name;
        quint16 width, height;
        QByteArray afterOpening;  // sent once the client asked for its first update
        const char *expected;
    };
    QByteArray tooLongCut = QByteArray("\x03\x00\x00\x00", 4) + be32((1u << 20) + 1);
    QByteArray outside = QByteArray("\x00\x00", 2) + be16(1) + be16(3) + be16(0) + be16(2) + be16(1) + be32(0) +
                         QByteArray(8, 'x');
    QByteArray copyOutside = QByteArray("\x00\x00", 2) + be16(1) + be16(0) + be16(0) + be16(2) + be16(1) + be32(1) +
                             be16(3) + be16(0);
    // A size change the client never asked for: the library's own handling would free() our buffer.
    auto unasked = [](quint16 w, quint16 h, quint32 encoding) {
        return QByteArray("\x00\x00", 2) + be16(1) + be16(0) + be16(0) + be16(w) + be16(h) + be32(encoding);
    };
    const QByteArray newSize = unasked(64, 64, 0xFFFFFF21);
    const QByteArray newSizeOverLimit = unasked(20000, 20000, 0xFFFFFF21);
    const QByteArray extendedSize = unasked(64, 64, 0xFFFFFECC) + QByteArray(4, '\0');
    const QByteArray hextile = unasked(2, 1, 5) + QByteArray(1, '\0');
    const Case cases[] = {
        {"frame buffer too wide", 16385, 1, {}, "beyond the limit of 16384"},
        {"frame buffer too tall", 1, 16385, {}, "beyond the limit of 16384"},
        {"raw rectangle outside", 4, 2, outside, ""},
        {"copy source outside", 4, 2, copyOutside, "outside its frame buffer"},
        {"cut text over 1 MiB", 4, 2, tooLongCut, ""},
        {"unknown message type", 4, 2, QByteArray("\xc8", 1), ""},
        {"size change not asked for", 4, 2, newSize, "encoding -223, which this client did not ask for"},
        {"size change beyond the limit", 4, 2, newSizeOverLimit, "encoding -223, which this client did not ask for"},
        {"extended size change", 4, 2, extendedSize, "encoding -308, which this client did not ask for"},
        {"encoding not asked for", 4, 2, hextile, "encoding 5, which this client did not ask for"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedRfbServer server([&](int fd) {
            Opening seen;
            if (!serverOpening(fd, c.width, c.height, &seen)) return;
            writeAllBytes(fd, c.afterOpening);
        });
        ViewSide view;
        auto worker = view.start(server.port());
        ASSERT_TRUE(view.waitForFailure());
        EXPECT_TRUE(view.updates.empty());
        EXPECT_TRUE(view.failure->text.contains(QLatin1String(c.expected))) << view.failure->text.toStdString();
        EXPECT_FALSE(view.failure->text.isEmpty());
    }
}

// The blocked-signal masks of this process's worker threads, from /proc.
std::vector<quint64> blockedSignalsOfVncThreads() {
    std::vector<quint64> masks;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString &tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (readFile(tasks.filePath(tid + QStringLiteral("/comm"))).trimmed() != QLatin1String("vnc-client")) continue;
        for (const QString &line : readFile(tasks.filePath(tid + QStringLiteral("/status"))).split(QLatin1Char('\n'))) {
            if (line.startsWith(QLatin1String("SigBlk:"))) masks.push_back(line.mid(7).trimmed().toULongLong(nullptr, 16));
        }
    }
    return masks;
}

TEST(VncClientWorker, AServerThatGoesAwayCannotEndTheProgramWithSigpipe) {
    // The protocol library writes without MSG_NOSIGNAL; its thread keeps SIGPIPE blocked, so a write
    // to a closed connection fails instead of killing the program.
    ScriptedRfbServer server([](int fd) { ScriptedRfbServer::openWithoutSecurity(fd, 2, 2); });
    ViewSide view;
    auto worker = view.start(server.port());
    ASSERT_TRUE(waitUntil([&] { return server.finished(); }));
    const std::vector<quint64> masks = blockedSignalsOfVncThreads();
    ASSERT_EQ(masks.size(), 1u);
    EXPECT_NE(masks[0] & (quint64(1) << (SIGPIPE - 1)), 0u);
}

TEST(VncClientWorker, ARefusedPortIsReported) {
    const quint16 port = freeTcpPort();
    ViewSide view;
    auto worker = view.start(port);
    ASSERT_TRUE(view.waitForFailure());
    EXPECT_EQ(view.failure->text, QStringLiteral("Cannot connect to 127.0.0.1:%1: Connection refused").arg(port));
}

TEST(VncClientWorker, AServerWithoutNoneFailsAConnectWithoutPassword) {
    ScriptedRfbServer server([](int fd) {
        writeAllBytes(fd, "RFB 003.008\n");
        readBytes(fd, 12);
        writeAllBytes(fd, QByteArray("\x01\x02", 2));  // VNC authentication only
        readBytes(fd, 1, 2000);
    });
    ViewSide view;
    auto worker = view.start(server.port());
    ASSERT_TRUE(view.waitForFailure());
    EXPECT_TRUE(view.failure->text.startsWith(QStringLiteral("VNC handshake with 127.0.0.1:"))) << view.failure->text.toStdString();
}

TEST(VncClientWorker, AKilledWorkerPostsNothingMore) {
    // A server that accepts and then says nothing: the worker sits in the handshake.
    ScriptedRfbServer server([](int fd) { readBytes(fd, 12, 3000); });
    ViewSide view;
    auto worker = view.start(server.port());
    QThread::msleep(200);
    QElapsedTimer t;
    t.start();
    worker.reset();
    EXPECT_LT(t.elapsed(), 4000);
    QCoreApplication::processEvents();
    QThread::msleep(100);
    QCoreApplication::processEvents();
    EXPECT_FALSE(view.failure);
}

// ---- real servers ----

TEST(VncClientWorker, XvncWithoutPasswordDrawsAWhiteRoot) {
    XvncServer xvnc({}, {QStringLiteral("-wr")});
    ASSERT_TRUE(xvnc.isRunning()) << xvnc.error().toStdString();
    ViewSide view;
    auto worker = view.start(xvnc.port());
    ASSERT_TRUE(view.waitForUpdates(1)) << (view.failure ? view.failure->text.toStdString() : "no update");
    EXPECT_EQ(view.updates[0].frameBufferWidth, 320);
    EXPECT_EQ(view.updates[0].frameBufferHeight, 240);
    ASSERT_FALSE(view.updates[0].update.empty());
    const auto &r = view.updates[0].update[0];
    ASSERT_EQ(r.encoding, FrameBufferEncoding::raw());
    EXPECT_EQ(r.data.left(3), QByteArray("\xff\xff\xff")) << "blue, green, red of a white pixel";
}

TEST(VncClientWorker, XvncWithPasswordAcceptsTheRightOneOnly) {
    XvncServer xvnc(QStringLiteral("secret12"));
    ASSERT_TRUE(xvnc.isRunning()) << xvnc.error().toStdString();
    {
        ViewSide view;
        // Only the first eight characters count.
        auto worker = view.start(xvnc.port(), QStringLiteral("secret12-and-more"));
        EXPECT_TRUE(view.waitForUpdates(1)) << (view.failure ? view.failure->text.toStdString() : "no update");
    }
    {
        ViewSide view;
        auto worker = view.start(xvnc.port(), QStringLiteral("wrong"));
        ASSERT_TRUE(view.waitForFailure());
        EXPECT_TRUE(view.updates.empty());
        EXPECT_TRUE(view.failure->text.startsWith(QStringLiteral("VNC handshake"))) << view.failure->text.toStdString();
    }
    {
        ViewSide view;
        auto worker = view.start(xvnc.port(), QStringLiteral("s\u00e9cret12"));
        ASSERT_TRUE(view.waitForFailure());
        EXPECT_EQ(view.failure->text, QStringLiteral("The VNC password may only hold ASCII characters"));
    }
}

TEST(VncClientWorker, X11vncConnectsAndEndsWhenTheServerGoes) {
    auto x11vnc = std::make_unique<X11vncServer>();
    ASSERT_TRUE(x11vnc->isRunning()) << x11vnc->error().toStdString();
    ViewSide view;
    auto worker = view.start(x11vnc->port());
    ASSERT_TRUE(view.waitForUpdates(1)) << (view.failure ? view.failure->text.toStdString() : "no update");
    x11vnc.reset();
    ASSERT_TRUE(view.waitForFailure());
    EXPECT_TRUE(view.failure->text.startsWith(QStringLiteral("Lost the connection to the VNC server")))
        << view.failure->text.toStdString();
}

TEST(VncClientWorker, AnEndedWorkerLeavesNoSocketBehind) {
    const auto openFds = [] { return QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::System).size(); };
    ScriptedRfbServer server(
        [](int fd) {
            Opening seen;
            serverOpening(fd, 2, 2, &seen);
            writeAllBytes(fd, QByteArray("\x00\x00", 2) + be16(0));
            while (!readBytes(fd, 1, 10000).isEmpty()) {}  // until the client hangs up
        },
        false);
    ViewSide view;
    const auto before = openFds();
    auto worker = view.start(server.port());
    ASSERT_TRUE(view.waitForUpdates(1));
    worker.reset();
    ASSERT_TRUE(waitUntil([&] { return server.finished(); }));
    const auto refused = view.start(freeTcpPort());
    ASSERT_TRUE(view.waitForFailure());
    EXPECT_TRUE(waitUntil([&] { return openFds() == before; })) << openFds() << " open, " << before << " before";
}
