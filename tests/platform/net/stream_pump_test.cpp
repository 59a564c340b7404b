#include "platform/net/stream_pump.h"
#include "platform/net/fd_stream.h"

#include "net_test_util.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace qo {
namespace {

using test::randomBytes;
using test::readToEnd;
using test::readWhileSpinning;
using test::setNonBlocking;
using test::waitUntil;
using test::writeWhileSpinning;

// A transport the test drives by hand: it holds what "arrives" until reading is on and lets the test
// decide when written bytes count as sent.
class ScriptedStream final : public ByteStream {
public:
    void setReading(bool on) override {
        reading = on;
        if (on && !held.isEmpty()) Q_EMIT received(std::exchange(held, QByteArray()));
    }
    void write(const QByteArray &data) override {
        written += data;
        pending += data.size();
    }
    qint64 pendingWriteBytes() const override { return pending; }
    void finishWriting() override { writingFinished = true; }
    void close() override { markClosed(); }

    void arrive(const QByteArray &data) {
        if (reading) {
            Q_EMIT received(data);
        } else {
            held += data;
        }
    }
    void sent(qint64 n) {
        pending -= n;
        Q_EMIT writeProgress();
    }
    void endFromPeer(const QString &error = {}) { markClosed(error); }

    QByteArray held;
    QByteArray written;
    qint64 pending = 0;
    bool reading = false;
    bool writingFinished = false;
};

struct ScriptedPump {
    ScriptedPump() {
        auto owned = std::make_unique<ScriptedStream>();
        transport = owned.get();
        transport->arrive(QByteArrayLiteral("early bytes|"));
        pump = std::make_unique<SocketPairPump>(std::move(owned));
        fd = pump->takeDescriptor();
        setNonBlocking(fd);
    }
    ~ScriptedPump() {
        if (fd >= 0) ::close(fd);
    }
    ScriptedStream *transport;
    std::unique_ptr<SocketPairPump> pump;
    int fd = -1;
};

TEST(SocketPairPumpTest, BytesHeldByTheTransportComeFirstThenTheRestInOrder) {
    ScriptedPump p;
    p.transport->arrive(QByteArrayLiteral("later"));
    EXPECT_EQ(readWhileSpinning(p.fd, 17), QByteArrayLiteral("early bytes|later"));
    ASSERT_TRUE(writeWhileSpinning(p.fd, QByteArrayLiteral("to the server")));
    EXPECT_TRUE(waitUntil([&] { return p.transport->written == "to the server"; }));
}

TEST(SocketPairPumpTest, ASlowTransportStopsTheReadingOfTheSocketUntilItDrains) {
    ScriptedPump p;
    const QByteArray data = randomBytes(8 * 1024 * 1024);
    qsizetype offered = 0;
    // Write until the socket pair pushes back: the pump must have stopped reading it.
    waitUntil(
        [&] {
            const ssize_t n = ::send(p.fd, data.constData() + offered,
                                     static_cast<size_t>(std::min<qsizetype>(65536, data.size() - offered)), 0);
            if (n > 0) offered += n;
            return offered == data.size();
        },
        std::chrono::seconds(2));
    ASSERT_LT(offered, data.size()) << "the pump took everything although nothing was sent";
    // Bounded: what the transport holds stays near the high-water mark, not the whole 8 MiB.
    EXPECT_GE(p.transport->pending, StreamPump::kHighWater);
    EXPECT_LE(p.transport->pending, StreamPump::kHighWater + 4 * FdStream::kReadChunk);

    // Sending resumes the reading; then everything arrives unchanged.
    qsizetype sentSoFar = 0;
    EXPECT_TRUE(waitUntil([&] {
        if (offered < data.size()) {
            const ssize_t n = ::send(p.fd, data.constData() + offered,
                                     static_cast<size_t>(std::min<qsizetype>(65536, data.size() - offered)), 0);
            if (n > 0) offered += n;
        }
        const qint64 step = p.transport->written.size() - sentSoFar;
        if (step > 0) {
            sentSoFar += step;
            p.transport->sent(step);
        }
        return p.transport->written.size() == data.size();
    }));
    EXPECT_EQ(p.transport->written, data);
}

TEST(SocketPairPumpTest, ClosingTheLibraryEndFinishesTheTransportsWriting) {
    ScriptedPump p;
    ASSERT_TRUE(writeWhileSpinning(p.fd, QByteArrayLiteral("bye")));
    ::close(p.fd);
    p.fd = -1;
    EXPECT_TRUE(waitUntil([&] { return p.transport->writingFinished; }));
    EXPECT_EQ(p.transport->written, "bye");
}

TEST(SocketPairPumpTest, ATransportFailureStillDeliversWhatCameAndEndsTheLibrarysStream) {
    ScriptedPump p;
    QSignalSpy finished(p.pump.get(), &SocketPairPump::finished);
    p.transport->arrive(QByteArrayLiteral("last words"));
    p.transport->endFromPeer(QStringLiteral("Connection reset by peer"));
    bool eof = false;
    EXPECT_EQ(readToEnd(p.fd, &eof), QByteArrayLiteral("early bytes|last words"));
    EXPECT_TRUE(eof);
    // The pump is over once libssh lets go of its end too.
    ::close(p.fd);
    p.fd = -1;
    ASSERT_TRUE(waitUntil([&] { return finished.size() == 1; }));
    EXPECT_EQ(finished.at(0).at(0).toString(), QStringLiteral("Connection reset by peer"));
}

// Two real socket pairs: "libssh" <-> pump <-> FdStream transport <-> "server".
struct FdPump {
    FdPump() {
        int pair[2];
        ::socketpair(AF_UNIX, SOCK_STREAM, 0, pair);
        serverFd = pair[0];
        setNonBlocking(serverFd);
        pump = std::make_unique<SocketPairPump>(std::make_unique<FdStream>(pair[1]));
        fd = pump->takeDescriptor();
        setNonBlocking(fd);
    }
    ~FdPump() {
        if (fd >= 0) ::close(fd);
        if (serverFd >= 0) ::close(serverFd);
    }
    std::unique_ptr<SocketPairPump> pump;
    int fd = -1;
    int serverFd = -1;
};

TEST(SocketPairPumpTest, BulkDataCrossesBothWaysAtOnceAndHalfClosesCleanly) {
    FdPump p;
    const QByteArray up = randomBytes(6 * 1024 * 1024, 7);
    const QByteArray down = randomBytes(5 * 1024 * 1024, 8);
    qsizetype upSent = 0, downSent = 0;
    QByteArray upGot, downGot;
    auto pushSome = [](int fd, const QByteArray &data, qsizetype &sent) {
        if (sent == data.size()) return;
        const ssize_t n = ::send(fd, data.constData() + sent,
                                 static_cast<size_t>(std::min<qsizetype>(200000, data.size() - sent)), 0);
        if (n > 0) sent += n;
    };
    auto pullSome = [](int fd, QByteArray &into) {
        char buf[65536];
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n > 0) into.append(buf, n);
    };
    ASSERT_TRUE(waitUntil(
        [&] {
            pushSome(p.fd, up, upSent);
            pushSome(p.serverFd, down, downSent);
            pullSome(p.serverFd, upGot);
            pullSome(p.fd, downGot);
            return upGot.size() == up.size() && downGot.size() == down.size();
        },
        std::chrono::seconds(60)));
    EXPECT_EQ(upGot, up);
    EXPECT_EQ(downGot, down);

    // The library side stops sending: the server sees the end but can still answer.
    ::shutdown(p.fd, SHUT_WR);
    bool eof = false;
    EXPECT_TRUE(readToEnd(p.serverFd, &eof).isEmpty());
    EXPECT_TRUE(eof);
    ASSERT_TRUE(writeWhileSpinning(p.serverFd, QByteArrayLiteral("answer after eof")));
    ::close(p.serverFd);
    p.serverFd = -1;
    eof = false;
    EXPECT_EQ(readToEnd(p.fd, &eof), QByteArrayLiteral("answer after eof"));
    EXPECT_TRUE(eof);
    EXPECT_TRUE(waitUntil([&] { return p.pump->isFinished(); }));
    EXPECT_TRUE(p.pump->pump()->error().isEmpty());
}

}  // namespace
}  // namespace qo
