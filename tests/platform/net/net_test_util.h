#pragma once

// Helpers for tests that talk to a pump through a raw socket descriptor while the Qt event loop runs
// the pump on the same thread.

#include "support/launch_task.h"
#include "support/run_task.h"

#include <QByteArray>
#include <QRandomGenerator>

#include <cerrno>
#include <memory>
#include <optional>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace qo::test {

inline void setNonBlocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

inline QByteArray randomBytes(qsizetype size, quint32 seed = 1) {
    QByteArray data(size, Qt::Uninitialized);
    QRandomGenerator gen(seed);
    for (qsizetype i = 0; i < size; ++i) data[i] = static_cast<char>(gen.bounded(256));
    return data;
}

// Reads from a non-blocking descriptor while spinning the event loop, until `size` bytes came, the
// stream ended or the time-out passed. `eof` tells whether the end was seen.
inline QByteArray readWhileSpinning(int fd, qsizetype size, bool *eof = nullptr,
                                    std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    QByteArray out;
    bool ended = false;
    waitUntil(
        [&] {
            char buf[65536];
            for (;;) {
                const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
                if (n > 0) {
                    out.append(buf, n);
                    if (out.size() >= size) return true;
                    continue;
                }
                if (n == 0) {
                    ended = true;
                    return true;
                }
                return errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR;
            }
        },
        timeout);
    if (eof) *eof = ended;
    return out;
}

// Reads until the end of the stream.
inline QByteArray readToEnd(int fd, bool *eof, std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    return readWhileSpinning(fd, std::numeric_limits<qsizetype>::max(), eof, timeout);
}

// Writes everything to a non-blocking descriptor while spinning the event loop.
inline bool writeWhileSpinning(int fd, const QByteArray &data,
                               std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    qsizetype done = 0;
    bool failed = false;
    waitUntil(
        [&] {
            while (done < data.size()) {
                const ssize_t n =
                    ::send(fd, data.constData() + done, static_cast<size_t>(data.size() - done), MSG_NOSIGNAL);
                if (n < 0) {
                    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return false;
                    failed = true;
                    return true;
                }
                done += n;
            }
            return true;
        },
        timeout);
    return !failed && done == data.size();
}

}  // namespace qo::test
