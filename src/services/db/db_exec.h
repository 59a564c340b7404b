#pragma once

// Runs one database client command on the server and hands back both output streams whole. The SQL
// browser's controller goes through a DbExecFunction, so tests can stand in for the server.

#include "services/db/db_engine.h"

#include <functional>
#include <memory>

namespace QCoro {
template <typename T>
class Task;
}

namespace qo {

class SshClient;

// The most output one command may give before it is stopped (a SELECT without LIMIT on a big table).
inline constexpr qint64 kDbOutputCap = 64 * 1024 * 1024;

// Lets the caller stop a running command: close() closes its channel now, or as soon as it opens.
class DbExecHandle {
public:
    void close();
    bool isClosed() const { return m_closed; }
    // Set by the runner while its channel is open.
    void setCloser(std::function<void()> closer) { m_closer = std::move(closer); }

private:
    std::function<void()> m_closer;
    bool m_closed = false;
};

using DbExecFunction = std::function<QCoro::Task<ExecOutput>(DbCommand command, std::shared_ptr<DbExecHandle> handle)>;

// Opens an exec channel on the client with the command's line, writes its input and end-of-file,
// reads standard output and standard error to their end (together, as they come) and waits for the
// channel to close; both streams are decoded as UTF-8 with malformed bytes replaced. More than `cap`
// bytes in all close the channel and fail with a text that asks for a LIMIT. A closed handle fails
// the command. Without a client every command fails at once.
DbExecFunction sshDbExec(std::shared_ptr<SshClient> client, qint64 cap = kDbOutputCap);

// The failure texts of the runner and the controller.
QString dbNoSessionText();
QString dbTooLargeText();
QString dbTimeoutText(int seconds);
QString dbStoppedText();

}  // namespace qo
