#include "platform/pty/con_pty_backend.h"

#include "support/fake_clock.h"

#include <gtest/gtest.h>

namespace qo {
namespace {

using namespace std::chrono_literals;

// Handle values of the fake session.
constexpr ConPtyHandles kHandles{/*hpc*/ 11, /*process*/ 12, /*inWrite*/ 13, /*outRead*/ 14, /*attrList*/ 15};

// Pipes and a process in memory. Every call is logged, so a test can check what was released and in
// which order.
class FakeOs final : public ConPtyOs {
public:
    class Watch final : public ConPtyExitWatch {
    public:
        explicit Watch(FakeOs *os) : m_os(os) {}
        void cancel() override {
            m_os->log << QStringLiteral("cancelWatch");
            m_os->watchCancelled = true;
        }
        FakeOs *m_os;
    };

    QStringList log;
    QByteArray output;          // bytes waiting on the output pipe
    bool outputBroken = false;  // the writer of the output pipe is gone
    bool failRead = false;
    qint64 inputRoom = 1 << 20;  // how many more bytes the input pipe takes now
    bool failWrite = false;
    QByteArray written;  // what reached the input pipe
    QList<int> resizes;
    std::function<void(int)> onExit;
    bool watchCancelled = false;

    void exitWith(int code) {
        if (onExit && !watchCancelled) onExit(code);
    }

    std::optional<qint64> peek(qint64 handle) override {
        EXPECT_EQ(handle, kHandles.outRead);
        if (!output.isEmpty()) return output.size();
        if (outputBroken) return std::nullopt;
        return 0;
    }
    QByteArray read(qint64, qint64 maxBytes) override {
        if (failRead) throw PtyError(QStringLiteral("ReadFile falló (109)"));
        log << QStringLiteral("read(%1)").arg(maxBytes);
        const QByteArray chunk = output.left(maxBytes);
        output.remove(0, chunk.size());
        return chunk;
    }
    std::optional<qint64> write(qint64 handle, QByteArrayView bytes) override {
        EXPECT_EQ(handle, kHandles.inWrite);
        if (failWrite) return std::nullopt;
        const qint64 n = std::min<qint64>(inputRoom, bytes.size());
        written += bytes.first(n).toByteArray();
        inputRoom -= n;
        return n;
    }
    int resize(qint64 hpc, int columns, int rows) override {
        EXPECT_EQ(hpc, kHandles.hpc);
        resizes << columns << rows;
        return 0;
    }
    void terminate(qint64 process) override { log << QStringLiteral("terminate(%1)").arg(process); }
    void closeHandle(qint64 handle) override { log << QStringLiteral("closeHandle(%1)").arg(handle); }
    void freeAttrList(quintptr attrList) override { log << QStringLiteral("freeAttrList(%1)").arg(attrList); }
    void closePseudoConsole(qint64 hpc) override { log << QStringLiteral("closePseudoConsole(%1)").arg(hpc); }
    std::unique_ptr<ConPtyExitWatch> watchExit(qint64 process, std::function<void(int)> callback) override {
        log << QStringLiteral("watchExit(%1)").arg(process);
        onExit = std::move(callback);
        return std::make_unique<Watch>(this);
    }
};

// One backend over the fake, on a pump and clock of its own, with everything it reports recorded.
struct Rig {
    test::FakeClock clock;
    ConPtyPump pump{clock};
    std::shared_ptr<FakeOs> os = std::make_shared<FakeOs>();
    std::shared_ptr<ConPtyBackend> backend;
    QStringList events;  // "out:<bytes>", "done", "exit:<code>" in the order they came

    Rig() {
        backend = ConPtyBackend::withOs(os, kHandles, pump, clock);
        backend->listen(
            [this](const QByteArray &chunk) { events << QStringLiteral("out:") + QString::fromLatin1(chunk); },
            [this] { events << QStringLiteral("done"); });
        backend->onExit([this](int code) { events << QStringLiteral("exit:%1").arg(code); });
    }
};

TEST(ConPtyCommandLineTest, QuotesArgumentsTheWayTheyAreParsedBack) {
    const QString exe = QStringLiteral("C:\\Program Files\\PowerShell\\7\\pwsh.exe");
    EXPECT_EQ(buildCommandLine(exe, {}), QStringLiteral("\"C:\\Program Files\\PowerShell\\7\\pwsh.exe\""));
    EXPECT_EQ(buildCommandLine(exe, {QStringLiteral("-NoLogo")}),
              QStringLiteral("\"C:\\Program Files\\PowerShell\\7\\pwsh.exe\" -NoLogo"));

    const struct {
        QString argument;
        QString quoted;
    } cases[] = {
        {QString(), QStringLiteral("\"\"")},
        {QStringLiteral("-NoLogo"), QStringLiteral("-NoLogo")},
        {QStringLiteral("a\\b"), QStringLiteral("a\\b")},
        {QStringLiteral("a b\\"), QStringLiteral("\"a b\\\\\"")},
        {QStringLiteral("a\\\"b"), QStringLiteral("\"a\\\\\\\"b\"")},
        {QStringLiteral("say \"hi\""), QStringLiteral("\"say \\\"hi\\\"\"")},
        {QStringLiteral("a\\\\ b"), QStringLiteral("\"a\\\\ b\"")},
        {QStringLiteral("a\tb"), QStringLiteral("\"a\tb\"")},
        {QStringLiteral("a\nb"), QStringLiteral("\"a\nb\"")},
        {QStringLiteral("a\u00A0b"), QStringLiteral("\"a\u00A0b\"")},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(buildCommandLine(QStringLiteral("x"), {c.argument}), QStringLiteral("\"x\" ") + c.quoted)
            << c.argument.toStdString();
    }
}

TEST(ConPtyTextsTest, FailureTextsShowTheCallAndItsCode) {
    EXPECT_EQ(conPtyCallFailedText(QStringLiteral("CreatePipe(in)"), 5),
              QStringLiteral("CreatePipe(in) falló (GetLastError 5)"));
    // A failing HRESULT is negative as a signed value; it is shown as the unsigned one, unpadded.
    EXPECT_EQ(conPtyCreateFailedText(static_cast<qint32>(0x80070057)),
              QStringLiteral("CreatePseudoConsole falló (HRESULT 0x80070057)"));
    EXPECT_EQ(conPtyCreateFailedText(0x5), QStringLiteral("CreatePseudoConsole falló (HRESULT 0x5)"));
}

TEST(ConPtyPumpTest, TicksAtOnceWhileBusyEvery10MsWhileIdleAndStopsWhenEmpty) {
    Rig rig;
    EXPECT_TRUE(rig.pump.isArmed());
    EXPECT_EQ(rig.clock.nextDueIn(), 0);  // the first backend gets a tick at once

    rig.clock.advance(0);  // nothing to move
    EXPECT_EQ(rig.clock.nextDueIn(), ConPtyPump::kIdleDelayMs);

    // Bytes moved: the next tick follows at once, and again until nothing moves.
    rig.os->output = QByteArray(100000, 'x');
    rig.clock.advance(9);
    EXPECT_TRUE(rig.events.isEmpty());
    rig.clock.advance(1);
    EXPECT_EQ(rig.os->log.filter(QStringLiteral("read(")).size(), 2);
    EXPECT_EQ(rig.clock.monotonicMs(), 10);
    EXPECT_EQ(rig.clock.nextDueIn(), ConPtyPump::kIdleDelayMs);

    // A second backend joins the same timer rather than arming one of its own.
    auto other = ConPtyBackend::withOs(std::make_shared<FakeOs>(), kHandles, rig.pump, rig.clock);
    EXPECT_EQ(rig.pump.count(), 2);
    EXPECT_EQ(rig.clock.pendingTimers(), 1);

    other.reset();
    rig.backend.reset();
    EXPECT_EQ(rig.pump.count(), 0);
    EXPECT_FALSE(rig.pump.isArmed());
    EXPECT_EQ(rig.clock.pendingTimers(), 0);
}

TEST(ConPtyBackendTest, ReadsAtMost64KiBPerTick) {
    Rig rig;
    rig.os->output = QByteArray(100000, 'x');
    rig.clock.advance(0);
    EXPECT_EQ(rig.os->log.filter(QStringLiteral("read(")),
              (QStringList{QStringLiteral("read(65536)"), QStringLiteral("read(34464)")}));
}

TEST(ConPtyBackendTest, InputQueuesWhileThePipeIsFullAndGoesOutInOrder) {
    Rig rig;
    rig.os->inputRoom = 3;
    rig.backend->write("hello");
    rig.backend->write(QByteArray());  // ignored
    rig.backend->write(" world");
    EXPECT_EQ(rig.os->written, "hel");

    rig.os->inputRoom = 4;
    rig.clock.advance(0);
    EXPECT_EQ(rig.os->written, "hello w");
    rig.os->inputRoom = 100;
    rig.clock.advance(10);
    EXPECT_EQ(rig.os->written, "hello world");
}

TEST(ConPtyBackendTest, AFailedWriteDropsPendingInputAndLaterWrites) {
    Rig rig;
    rig.os->inputRoom = 2;
    rig.backend->write("abcdef");
    rig.os->failWrite = true;
    rig.clock.advance(0);
    rig.os->failWrite = false;
    rig.os->inputRoom = 100;
    rig.backend->write("more");
    rig.clock.advance(10);
    EXPECT_EQ(rig.os->written, "ab");
}

TEST(ConPtyBackendTest, OutputEndsBeforeTheExitCodeWhateverTheOrderOfEvents) {
    Rig rig;
    rig.os->output = "last words";
    rig.os->exitWith(3);  // before the output was read
    EXPECT_TRUE(rig.os->log.contains(QStringLiteral("closePseudoConsole(11)")));
    EXPECT_TRUE(rig.events.isEmpty());

    rig.os->outputBroken = true;
    rig.clock.advance(0);  // reads the rest
    rig.clock.advance(0);  // sees the broken pipe
    EXPECT_EQ(rig.events,
              (QStringList{QStringLiteral("out:last words"), QStringLiteral("done"), QStringLiteral("exit:3")}));
    EXPECT_EQ(rig.backend->exitCode(), 3);
}

TEST(ConPtyBackendTest, AReadFailureEndsTheOutput) {
    Rig rig;
    rig.os->output = "x";
    rig.os->failRead = true;
    rig.clock.advance(0);
    rig.os->exitWith(0);
    EXPECT_EQ(rig.events, (QStringList{QStringLiteral("done"), QStringLiteral("exit:0")}));
}

TEST(ConPtyBackendTest, ReleasesEveryHandleOnceInOrder) {
    Rig rig;
    rig.os->outputBroken = true;
    rig.clock.advance(0);
    rig.os->log.clear();
    rig.os->exitWith(0);
    EXPECT_EQ(rig.os->log, (QStringList{QStringLiteral("closePseudoConsole(11)"), QStringLiteral("cancelWatch"),
                                        QStringLiteral("closeHandle(13)"), QStringLiteral("closeHandle(12)"),
                                        QStringLiteral("freeAttrList(15)")}));
    // The output read end was closed when the output ended, before.
    EXPECT_FALSE(rig.pump.contains(rig.backend.get()));

    // Released: everything after is a no-op.
    rig.os->log.clear();
    rig.os->exitWith(5);
    rig.backend->write("x");
    rig.backend->resize(100, 30);
    rig.backend->kill();
    EXPECT_TRUE(rig.os->log.isEmpty());
    EXPECT_TRUE(rig.os->written.isEmpty());
    EXPECT_TRUE(rig.os->resizes.isEmpty());
    EXPECT_EQ(rig.events.last(), QStringLiteral("exit:0"));
}

TEST(ConPtyBackendTest, ResizeIgnoresZeroSizesAndAnExitedProcess) {
    Rig rig;
    rig.backend->resize(0, 30);
    rig.backend->resize(100, 0);
    rig.backend->resize(100, 30);
    EXPECT_EQ(rig.os->resizes, (QList<int>{100, 30}));
    rig.os->exitWith(0);
    rig.backend->resize(120, 40);
    EXPECT_EQ(rig.os->resizes, (QList<int>{100, 30}));
}

TEST(ConPtyBackendTest, KillTerminatesAndFinishesThroughTheNormalPath) {
    Rig rig;
    rig.os->output = "bye";
    rig.backend->kill();
    EXPECT_EQ(rig.os->log.mid(1),
              (QStringList{QStringLiteral("terminate(12)"), QStringLiteral("closePseudoConsole(11)"),
                           QStringLiteral("closeHandle(13)")}));
    rig.backend->write("ignored");
    EXPECT_TRUE(rig.os->written.isEmpty());

    rig.os->exitWith(1);
    rig.os->outputBroken = true;
    rig.clock.advance(0);
    rig.clock.advance(0);
    EXPECT_EQ(rig.events, (QStringList{QStringLiteral("out:bye"), QStringLiteral("done"), QStringLiteral("exit:1")}));
    rig.clock.advance(5000);  // the grace timer changes nothing any more
    EXPECT_EQ(rig.events.size(), 3);
}

TEST(ConPtyBackendTest, KillFinishesAfterTheGracePeriodWhenThePipeNeverBreaks) {
    const struct {
        std::optional<int> reported;
        int expected;
    } cases[] = {{std::nullopt, -1}, {1, 1}};
    for (const auto &c : cases) {
        Rig rig;
        rig.backend->kill();
        if (c.reported) rig.os->exitWith(*c.reported);
        rig.clock.advance(2999);
        EXPECT_TRUE(rig.events.isEmpty());
        rig.clock.advance(1);
        EXPECT_EQ(rig.events, (QStringList{QStringLiteral("done"), QStringLiteral("exit:%1").arg(c.expected)}));
        EXPECT_TRUE(rig.os->watchCancelled);
        EXPECT_EQ(rig.os->log.filter(QStringLiteral("closeHandle(14)")).size(), 1);
    }
}

TEST(ConPtyBackendTest, HoldsOutputUntilItHasAListener) {
    test::FakeClock clock;
    ConPtyPump pump(clock);
    auto os = std::make_shared<FakeOs>();
    auto backend = ConPtyBackend::withOs(os, kHandles, pump, clock);
    os->output = "early";
    os->outputBroken = true;
    clock.advance(0);
    clock.advance(0);
    os->exitWith(0);
    ASSERT_EQ(backend->exitCode(), 0);

    QStringList events;
    backend->listen([&](const QByteArray &chunk) { events << QString::fromLatin1(chunk); },
                    [&] { events << QStringLiteral("done"); });
    backend->onExit([&](int code) { events << QString::number(code); });
    EXPECT_EQ(events, (QStringList{QStringLiteral("early"), QStringLiteral("done"), QStringLiteral("0")}));
}

}  // namespace
}  // namespace qo
