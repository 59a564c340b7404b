#pragma once

// The Windows pseudo-console backend as plain logic over the operating-system calls it needs. The
// calls themselves (kernel32) are not part of this Linux build; everything that decides what to
// call and when (pump timing, input queue, exit and end-of-output order, release order) lives
// here and runs against any ConPtyOs.

#include "core/clock.h"
#include "platform/pty/pty_backend.h"

#include <QByteArray>
#include <QByteArrayView>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace qo {

// Native handles of one pseudo-console session.
struct ConPtyHandles {
    qint64 hpc = 0;         // the pseudo console
    qint64 process = 0;     // the child process
    qint64 inWrite = 0;     // writing end of the input pipe
    qint64 outRead = 0;     // reading end of the output pipe
    quintptr attrList = 0;  // attribute list used at process creation; 0 when none
};

class ConPtyExitWatch {
public:
    virtual ~ConPtyExitWatch() = default;
    // Stops the watch; returns only after a callback that is already running has finished.
    virtual void cancel() = 0;
};

// The operating-system calls under a pseudo console.
class ConPtyOs {
public:
    virtual ~ConPtyOs() = default;
    // Bytes waiting on a pipe; nothing when the pipe is broken (its writer is gone) or the call failed.
    virtual std::optional<qint64> peek(qint64 handle) = 0;
    // At most maxBytes (possibly none); throws PtyError when reading fails.
    virtual QByteArray read(qint64 handle, qint64 maxBytes) = 0;
    // How many bytes the pipe took (0 when it is full); nothing when the very first write failed.
    virtual std::optional<qint64> write(qint64 handle, QByteArrayView bytes) = 0;
    virtual int resize(qint64 hpc, int columns, int rows) = 0;
    // Ends the process with exit code 1.
    virtual void terminate(qint64 process) = 0;
    virtual void closeHandle(qint64 handle) = 0;
    // Deletes and frees an attribute list; does nothing for 0.
    virtual void freeAttrList(quintptr attrList) = 0;
    // Starts closing the pseudo console away from the UI thread. Nobody waits for it: closing can
    // block until the console's last output is written, which the UI thread must keep reading.
    virtual void closePseudoConsole(qint64 hpc) = 0;
    // Calls onExit with the child's exit code on the UI thread (-1 when the code cannot be read).
    virtual std::unique_ptr<ConPtyExitWatch> watchExit(qint64 process, std::function<void(int code)> onExit) = 0;
};

class ConPtyBackend;

// Moves the bytes of every open pseudo console on one timer: again at once while any of them moved
// bytes, every 10 ms while all are idle, not at all while none is open.
class ConPtyPump {
public:
    static constexpr int kIdleDelayMs = 10;
    static constexpr int kBusyDelayMs = 0;
    static constexpr qint64 kMaxReadChunk = 65536;

    explicit ConPtyPump(Clock &clock = Clock::system());
    ~ConPtyPump();
    ConPtyPump(const ConPtyPump &) = delete;
    ConPtyPump &operator=(const ConPtyPump &) = delete;

    // The one process-wide pump, made on first use.
    static ConPtyPump &shared();

    void add(ConPtyBackend *backend);
    void remove(ConPtyBackend *backend);
    bool contains(const ConPtyBackend *backend) const;
    int count() const { return static_cast<int>(m_backends.size()); }
    bool isArmed() const { return m_armed; }

private:
    void arm(int delayMs);
    void tick();

    Clock &m_clock;
    std::unique_ptr<Timer> m_timer;
    bool m_armed = false;
    std::vector<ConPtyBackend *> m_backends;
};

class ConPtyBackend final : public PtyBackend {
    struct Private {};

public:
    static constexpr std::chrono::milliseconds kKillGrace{3000};

    // Takes over the handles of a started child: watches its exit and joins the pump.
    static std::shared_ptr<ConPtyBackend> withOs(std::shared_ptr<ConPtyOs> os, ConPtyHandles handles,
                                                 ConPtyPump &pump = ConPtyPump::shared(),
                                                 Clock &clock = Clock::system());
    // Whether this machine has the Windows pseudo console. This build has none, so the Linux
    // backend serves local shells instead.
    static bool isAvailable();

    ConPtyBackend(Private, std::shared_ptr<ConPtyOs> os, ConPtyHandles handles, ConPtyPump &pump, Clock &clock);
    ~ConPtyBackend() override;

    void write(QByteArrayView bytes) override;
    void resize(int columns, int rows) override;
    void kill() override;

    // One pump step: pending input first, then at most one read. True when bytes moved.
    bool pumpOnce();

private:
    bool flushInput();
    bool readOnce();
    void onProcessExit(int code);
    void onEof();
    void releaseResources() override;
    void closePseudoConsole();
    void closeInWrite();
    void closeOutRead();

    std::shared_ptr<ConPtyOs> m_os;
    ConPtyHandles m_handles;
    ConPtyPump &m_pump;
    Clock &m_clock;
    std::unique_ptr<ConPtyExitWatch> m_watch;
    PtyInputQueue m_pending;
    bool m_killed = false;
    bool m_pcClosed = false;
    bool m_inWriteClosed = false;
    bool m_outReadClosed = false;
    bool m_writeFailed = false;
};

// The Windows command line for a child: the executable in double quotes as it is, then each
// argument quoted the way the C runtime parses it back.
QString buildCommandLine(const QString &executable, const QStringList &arguments);

// The texts of a failed pseudo-console start, as the session's failure line shows them.
QString conPtyCallFailedText(const QString &what, quint32 lastError);
QString conPtyCreateFailedText(qint32 hresult);

}  // namespace qo
