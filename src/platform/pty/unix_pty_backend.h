#pragma once

#include "core/clock.h"
#include "platform/pty/pty_backend.h"

#include <QList>

#include <chrono>
#include <memory>
#include <optional>

#include <sys/types.h>

class QSocketNotifier;

namespace qo {

// A local shell on a POSIX pseudo terminal. The child runs in a session of its own with the
// terminal as its controlling terminal; output arrives through a socket notifier on the master
// side, the exit code through a watch on the process (a pidfd where the kernel offers one).
class UnixPtyBackend final : public PtyBackend {
    struct Private {};

public:
    // How long a killed shell gets to end on SIGHUP before its whole session is SIGKILLed; also how
    // long output is drained after a shell ended while something it left behind keeps the terminal
    // open.
    static constexpr std::chrono::milliseconds kKillGrace{3000};

    // Starts the child; fails with PtyError (no terminal, a missing program or folder, ...).
    static std::shared_ptr<UnixPtyBackend> start(const PtySpawnRequest &request, Clock &clock = Clock::system());
    // The spawn function the local terminal service is given.
    static QCoro::Task<std::shared_ptr<PtyBackend>> spawn(PtySpawnRequest request);
    // Whether pseudo terminals can be opened here.
    static bool isAvailable();

    UnixPtyBackend(Private, Clock &clock);
    ~UnixPtyBackend() override;

    void write(QByteArrayView bytes) override;
    void resize(int columns, int rows) override;
    void kill() override;

    pid_t processId() const { return m_pid; }

private:
    void setUp(int master, pid_t pid);
    void onReadable();
    void onWritable();
    void flushInput();
    void pollExit();
    void onProcessExit(int code);
    void onEof();
    void releaseResources() override;
    void closeMaster();

    Clock &m_clock;
    pid_t m_pid = -1;
    int m_master = -1;
    int m_pidfd = -1;
    bool m_reaped = false;
    std::unique_ptr<QSocketNotifier> m_readNotifier;
    std::unique_ptr<QSocketNotifier> m_writeNotifier;
    std::unique_ptr<QSocketNotifier> m_exitNotifier;
    std::unique_ptr<Timer> m_exitPoll;
    PtyInputQueue m_pending;
    bool m_killed = false;
    bool m_writeFailed = false;
};

// Every process whose session is `sid` (read from /proc).
QList<pid_t> processesInSession(pid_t sid);

}  // namespace qo
