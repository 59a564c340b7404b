#include "platform/pty/unix_pty_backend.h"

#include "core/errno_text.h"

#include <qcoro/qcorotask.h>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <vector>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace qo {

namespace {


// What the child reports through its error pipe when it cannot reach exec.
enum class ChildStage : int { controllingTerminal = 1, workingDirectory = 2, exec = 3 };
struct ChildFailure {
    int stage = 0;
    int error = 0;
};

int decodeWaitStatus(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    // What shells report for a child ended by a signal.
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

// Reaps children that were SIGKILLed after their backend finished, so none stays a zombie.
class ChildReaper {
public:
    static void adopt(pid_t pid) {
        if (pid <= 0 || ::waitpid(pid, nullptr, WNOHANG) != 0) return;
        if (!QCoreApplication::instance()) {
            // No event loop left to wait on: the child was SIGKILLed and ends at once.
            ::waitpid(pid, nullptr, 0);
            return;
        }
        static ChildReaper *reaper = new ChildReaper();
        reaper->m_pids.push_back(pid);
        if (!reaper->m_timer.isActive()) reaper->m_timer.start(100);
    }

private:
    ChildReaper() {
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            std::erase_if(m_pids, [](pid_t pid) { return ::waitpid(pid, nullptr, WNOHANG) != 0; });
            if (m_pids.empty()) m_timer.stop();
        });
    }
    QTimer m_timer;
    std::vector<pid_t> m_pids;
};

// Signals every process left in the shell's session. Its process group is signalled as a whole only
// while the shell is not reaped: after that its id may be free and could name someone else's group.
void signalSession(pid_t sid, int signal, bool shellReaped) {
    for (pid_t p : processesInSession(sid)) ::kill(p, signal);
    if (!shellReaped) ::kill(-sid, signal);
}

[[noreturn]] void childFail(int errorFd, ChildStage stage) {
    const ChildFailure failure{static_cast<int>(stage), errno};
    [[maybe_unused]] const ssize_t n = ::write(errorFd, &failure, sizeof failure);
    ::_exit(127);
}

// Runs in the forked child: only async-signal-safe calls from here to exec.
[[noreturn]] void execChild(int slave, int errorPipe, const char *path, char *const argv[], char *const envp[],
                            const char *workingDirectory) {
    // Out of the way of the standard descriptors, and closed by a successful exec.
    int errorFd = ::fcntl(errorPipe, F_DUPFD_CLOEXEC, 10);
    if (errorFd < 0) errorFd = errorPipe;
    ::setsid();
    if (::ioctl(slave, TIOCSCTTY, 0) < 0) childFail(errorFd, ChildStage::controllingTerminal);
    for (int fd = 0; fd < 3; ++fd) ::dup2(slave, fd);
    // Nothing of ours leaks into the shell, whether or not it was opened close-on-exec.
    if (errorFd > 3) ::close_range(3, static_cast<unsigned>(errorFd) - 1, 0);
    ::close_range(static_cast<unsigned>(errorFd) + 1, ~0U, 0);

    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction defaults {};
    defaults.sa_handler = SIG_DFL;
    for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &defaults, nullptr);

    if (workingDirectory && ::chdir(workingDirectory) < 0) childFail(errorFd, ChildStage::workingDirectory);
    ::execve(path, argv, envp);
    childFail(errorFd, ChildStage::exec);
}

class Fd {
public:
    explicit Fd(int fd = -1) : m_fd(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    int get() const { return m_fd; }
    int release() { return std::exchange(m_fd, -1); }
    void reset() {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd;
};

std::vector<char *> pointersTo(std::vector<QByteArray> &strings) {
    std::vector<char *> out;
    out.reserve(strings.size() + 1);
    for (QByteArray &s : strings) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

}  // namespace

QList<pid_t> processesInSession(pid_t sid) {
    QList<pid_t> out;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool ok = false;
        const pid_t pid = entry.toInt(&ok);
        if (!ok) continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly)) continue;
        const QByteArray line = stat.readAll();
        // The command name is in parentheses and may hold anything: the fields follow its last ')'.
        // They are: state, parent, process group, session.
        const qsizetype close = line.lastIndexOf(')');
        if (close < 0) continue;
        const QList<QByteArray> fields = line.mid(close + 2).split(' ');
        if (fields.size() > 3 && fields[3].toInt() == sid) out.append(pid);
    }
    return out;
}

std::shared_ptr<UnixPtyBackend> UnixPtyBackend::start(const PtySpawnRequest &request, Clock &clock) {
    QString program = request.executable;
    if (program.isEmpty()) throw PtyError(QStringLiteral("No program to start"));
    if (!program.contains(u'/')) {
        const QString found = QStandardPaths::findExecutable(program);
        if (found.isEmpty()) throw PtyError(QStringLiteral("Cannot start %1: %2").arg(program, errnoText(ENOENT)));
        program = found;
    }

    // Everything the child needs is built before fork: after it only async-signal-safe calls run.
    const QByteArray path = QFile::encodeName(program);
    std::vector<QByteArray> args{QFile::encodeName(request.executable)};
    for (const QString &a : request.arguments) args.push_back(a.toUtf8());
    std::vector<char *> argv = pointersTo(args);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The terminal model speaks xterm with 256 colours, as the SSH sessions announce.
    environment.insert(QStringLiteral("TERM"), QStringLiteral("xterm-256color"));
    std::vector<QByteArray> env;
    for (const QString &entry : environment.toStringList()) env.push_back(entry.toUtf8());
    std::vector<char *> envp = pointersTo(env);
    const QByteArray workingDirectory = QFile::encodeName(request.workingDirectory);

    Fd master(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (master.get() < 0) throw PtyError(QStringLiteral("Cannot open a pseudo terminal: %1").arg(errnoText(errno)));
    char slaveName[128] = {};
    if (::grantpt(master.get()) < 0 || ::unlockpt(master.get()) < 0 ||
        ::ptsname_r(master.get(), slaveName, sizeof slaveName) != 0) {
        throw PtyError(QStringLiteral("Cannot prepare the pseudo terminal: %1").arg(errnoText(errno)));
    }
    struct winsize size {};
    size.ws_col = static_cast<unsigned short>(std::clamp(request.columns, 1, 0xFFFF));
    size.ws_row = static_cast<unsigned short>(std::clamp(request.rows, 1, 0xFFFF));
    ::ioctl(master.get(), TIOCSWINSZ, &size);

    Fd slave(::open(slaveName, O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (slave.get() < 0)
        throw PtyError(QStringLiteral("Cannot open %1: %2").arg(QString::fromLocal8Bit(slaveName), errnoText(errno)));
    // Line editing in the kernel (erase, in canonical mode) then removes whole UTF-8 characters.
    struct termios modes {};
    if (::tcgetattr(slave.get(), &modes) == 0) {
        modes.c_iflag |= IUTF8;
        ::tcsetattr(slave.get(), TCSANOW, &modes);
    }

    int errorPipe[2];
    if (::pipe2(errorPipe, O_CLOEXEC) < 0)
        throw PtyError(QStringLiteral("Cannot start %1: %2").arg(program, errnoText(errno)));
    Fd errorRead(errorPipe[0]);
    Fd errorWrite(errorPipe[1]);

    const pid_t pid = ::fork();
    if (pid < 0) throw PtyError(QStringLiteral("Cannot start %1: %2").arg(program, errnoText(errno)));
    if (pid == 0) {
        execChild(slave.get(), errorWrite.get(), path.constData(), argv.data(), envp.data(),
                  workingDirectory.isEmpty() ? nullptr : workingDirectory.constData());
    }
    slave.reset();
    errorWrite.reset();

    // The pipe closes on a successful exec, or carries why the child could not get there.
    ChildFailure failure;
    ssize_t got;
    do {
        got = ::read(errorRead.get(), &failure, sizeof failure);
    } while (got < 0 && errno == EINTR);
    if (got == static_cast<ssize_t>(sizeof failure)) {
        ::waitpid(pid, nullptr, 0);
        switch (static_cast<ChildStage>(failure.stage)) {
            case ChildStage::controllingTerminal:
                throw PtyError(QStringLiteral("Cannot attach the pseudo terminal: %1").arg(errnoText(failure.error)));
            case ChildStage::workingDirectory:
                throw PtyError(
                    QStringLiteral("Cannot enter %1: %2").arg(request.workingDirectory, errnoText(failure.error)));
            case ChildStage::exec:
                break;
        }
        throw PtyError(QStringLiteral("Cannot start %1: %2").arg(program, errnoText(failure.error)));
    }

    ::fcntl(master.get(), F_SETFL, ::fcntl(master.get(), F_GETFL) | O_NONBLOCK);
    auto backend = std::make_shared<UnixPtyBackend>(Private{}, clock);
    backend->setUp(master.release(), pid);
    return backend;
}

QCoro::Task<std::shared_ptr<PtyBackend>> UnixPtyBackend::spawn(PtySpawnRequest request) { co_return start(request); }

bool UnixPtyBackend::isAvailable() {
    const int fd = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

UnixPtyBackend::UnixPtyBackend(Private, Clock &clock) : m_clock(clock) {}

UnixPtyBackend::~UnixPtyBackend() {
    if (!isReleased()) {
        // Dropped while the shell still runs (the program is closing): leave nothing behind.
        signalSession(m_pid, SIGKILL, m_reaped);
        release();
    }
}

void UnixPtyBackend::setUp(int master, pid_t pid) {
    m_master = master;
    m_pid = pid;
    std::weak_ptr<PtyBackend> weak = weak_from_this();
    const auto guarded = [this, weak](void (UnixPtyBackend::*handler)()) {
        return [this, weak, handler] {
            if (const auto self = weak.lock()) (this->*handler)();
        };
    };
    m_readNotifier = std::make_unique<QSocketNotifier>(m_master, QSocketNotifier::Read);
    QObject::connect(m_readNotifier.get(), &QSocketNotifier::activated, guarded(&UnixPtyBackend::onReadable));
    m_writeNotifier = std::make_unique<QSocketNotifier>(m_master, QSocketNotifier::Write);
    m_writeNotifier->setEnabled(false);
    QObject::connect(m_writeNotifier.get(), &QSocketNotifier::activated, guarded(&UnixPtyBackend::onWritable));

    m_pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (m_pidfd >= 0) {
        m_exitNotifier = std::make_unique<QSocketNotifier>(m_pidfd, QSocketNotifier::Read);
        QObject::connect(m_exitNotifier.get(), &QSocketNotifier::activated, guarded(&UnixPtyBackend::pollExit));
    } else {
        // Kernels without pidfd: ask for the child's status a few times a second instead.
        m_exitPoll = m_clock.createTimer();
        m_exitPoll->onTimeout = guarded(&UnixPtyBackend::pollExit);
        m_exitPoll->start(std::chrono::milliseconds(100), false);
    }
}

void UnixPtyBackend::onReadable() {
    if (isReleased() || m_master < 0) return;
    char buffer[65536];
    const ssize_t n = ::read(m_master, buffer, sizeof buffer);
    if (n > 0) {
        deliverOutput(QByteArray(buffer, n));
    } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
        // EIO: every holder of the terminal's other side is gone and what they wrote has been read.
        onEof();
    }
}

void UnixPtyBackend::write(QByteArrayView bytes) {
    if (m_killed || isReleased() || m_writeFailed || m_master < 0 || bytes.isEmpty()) return;
    m_pending.append(bytes);
    flushInput();
}

void UnixPtyBackend::onWritable() { flushInput(); }

void UnixPtyBackend::flushInput() {
    if (m_killed || isReleased() || m_writeFailed || m_master < 0) {
        m_pending.clear();
    } else {
        const PtyInputQueue::Flush flushed = m_pending.flush(
            [this](QByteArrayView rest) -> std::optional<qint64> {
                const ssize_t n = ::write(m_master, rest.data(), static_cast<size_t>(rest.size()));
                if (n >= 0) return n;
                if (errno == EAGAIN || errno == EINTR) return 0;
                return std::nullopt;
            },
            65536);
        if (flushed.failed) m_writeFailed = true;
    }
    if (m_writeNotifier) m_writeNotifier->setEnabled(!m_pending.isEmpty());
}

void UnixPtyBackend::resize(int columns, int rows) {
    if (m_killed || isReleased() || childExit() || m_master < 0 || columns <= 0 || rows <= 0) return;
    struct winsize size {};
    size.ws_col = static_cast<unsigned short>(std::min(columns, 0xFFFF));
    size.ws_row = static_cast<unsigned short>(std::min(rows, 0xFFFF));
    // The kernel tells the foreground programs with SIGWINCH.
    ::ioctl(m_master, TIOCSWINSZ, &size);
}

void UnixPtyBackend::kill() {
    if (m_killed || isReleased()) return;
    m_killed = true;
    keepAliveUntilFinished();
    m_pending.clear();
    if (m_writeNotifier) m_writeNotifier->setEnabled(false);
    // A hang-up is how a shell learns its terminal is gone: it passes it on to its jobs and ends.
    // The foreground job may sit in a process group of its own.
    const pid_t foreground = m_master >= 0 ? ::tcgetpgrp(m_master) : -1;
    if (!m_reaped) {
        ::kill(-m_pid, SIGHUP);
        ::kill(-m_pid, SIGCONT);
    }
    if (foreground > 0 && foreground != m_pid) {
        ::kill(-foreground, SIGHUP);
        ::kill(-foreground, SIGCONT);
    }
    startGraceTimer(m_clock, kKillGrace, [this] {
        // Whatever ignored the hang-up goes now.
        signalSession(m_pid, SIGKILL, m_reaped);
        finish(childExit().value_or(-1));
    });
}

void UnixPtyBackend::pollExit() {
    if (m_reaped) return;
    int status = 0;
    pid_t got;
    do {
        got = ::waitpid(m_pid, &status, WNOHANG);
    } while (got < 0 && errno == EINTR);
    if (got == 0) return;
    m_reaped = true;
    if (m_exitNotifier) m_exitNotifier->setEnabled(false);
    if (m_exitPoll) m_exitPoll->stop();
    // ECHILD: someone else reaped it; the code is lost.
    onProcessExit(got == m_pid ? decodeWaitStatus(status) : -1);
}

void UnixPtyBackend::onProcessExit(int code) {
    if (!noteChildExit(code)) return;
    // The output normally ends right after the shell (the last holder of the terminal) is gone.
    // Something it left running may keep the terminal open: after the grace period hang it up.
    if (!hasOutputEnded() && !m_killed) {
        startGraceTimer(m_clock, kKillGrace, [this] {
            closeMaster();
            onEof();
        });
    }
    finishIfDone();
}

void UnixPtyBackend::onEof() {
    if (!noteOutputEnded()) return;
    closeMaster();
    finishIfDone();
}

void UnixPtyBackend::releaseResources() {
    if (m_exitPoll) m_exitPoll->stop();
    m_exitNotifier.reset();
    if (m_pidfd >= 0) ::close(std::exchange(m_pidfd, -1));
    m_pending.clear();
    closeMaster();
    if (!m_reaped) {
        m_reaped = true;
        ChildReaper::adopt(m_pid);
    }
}

void UnixPtyBackend::closeMaster() {
    m_readNotifier.reset();
    m_writeNotifier.reset();
    if (m_master >= 0) ::close(std::exchange(m_master, -1));
}

}  // namespace qo
