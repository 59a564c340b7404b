#include "services/db/db_exec.h"

#include "platform/ssh/ssh_client.h"

#include <QCoroTask>
#include <QPointer>

namespace qo {

void DbExecHandle::close() {
    m_closed = true;
    if (auto closer = std::exchange(m_closer, {})) closer();
}

QString dbNoSessionText() { return QStringLiteral("No SSH session for this database."); }

QString dbTooLargeText() {
    return QStringLiteral("The result is larger than 64 MiB and was stopped. Add a LIMIT to the query.");
}

QString dbTimeoutText(int seconds) {
    return QStringLiteral("The database command did not finish within %1 seconds.").arg(seconds);
}

QString dbStoppedText() { return QStringLiteral("The database command was stopped."); }

namespace {

QCoro::Task<ExecOutput> runOverSsh(std::shared_ptr<SshClient> client, DbCommand command,
                                   std::shared_ptr<DbExecHandle> handle, qint64 cap) {
    if (!client) throw DbError(dbNoSessionText());
    auto opening = client->openExec(command.line);
    std::unique_ptr<SshChannel> channel = co_await std::move(opening);
    if (handle->isClosed()) throw DbError(dbStoppedText());
    const QPointer<SshChannel> open(channel.get());
    handle->setCloser([open] {
        if (open) open->close();
    });
    // The password line (or nothing), then end-of-file: a client that wants more input stops at once.
    channel->write(command.input);
    channel->sendEof();
    QByteArray out;
    QByteArray err;
    while (true) {
        out += channel->readAll();
        err += channel->readAllStderr();
        if (out.size() + err.size() > cap) {
            handle->setCloser({});
            channel->close();
            throw DbError(dbTooLargeText());
        }
        if (channel->isFinished()) break;
        if (!co_await channel->waitForReadyRead()) co_await channel->waitForFinished();
    }
    handle->setCloser({});
    if (handle->isClosed()) throw DbError(dbStoppedText());
    if (!channel->errorText().isEmpty()) throw SshError(SshErrorKind::disconnected, channel->errorText());
    co_return ExecOutput{QString::fromUtf8(out), QString::fromUtf8(err)};
}

}  // namespace

DbExecFunction sshDbExec(std::shared_ptr<SshClient> client, qint64 cap) {
    return [client = std::move(client), cap](DbCommand command, std::shared_ptr<DbExecHandle> handle) {
        return runOverSsh(client, std::move(command), std::move(handle), cap);
    };
}

}  // namespace qo
