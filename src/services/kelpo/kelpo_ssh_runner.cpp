#include "services/kelpo/kelpo_ssh_runner.h"

#include "platform/ssh/ssh_channel.h"
#include "platform/ssh/ssh_client.h"
#include "utils/text/utf8_stream_decoder.h"

#include <QCoroTask>
#include <QPointer>

namespace qo {

QCoro::Task<QString> runKelpoCommand(std::shared_ptr<SshClient> client, QString command,
                                     std::shared_ptr<KelpoCancel> cancel) {
    if (!client) throw SshError(SshErrorKind::disconnected, QStringLiteral("no connection"));
    if (!cancel) cancel = std::make_shared<KelpoCancel>();
    auto opening = client->openExec(command);
    std::unique_ptr<SshChannel> channel = co_await std::move(opening);
    QPointer<SshChannel> guard(channel.get());
    cancel->setOnCancel([guard] {
        if (guard) guard->close();
    });

    // Both streams are read as they arrive; each has its own decoder so a character split across
    // chunks of one stream is joined, while the text keeps the order of arrival.
    Utf8StreamDecoder outDecoder;
    Utf8StreamDecoder errDecoder;
    QString text;
    qsizetype total = 0;
    for (;;) {
        const bool more = co_await channel->waitForReadyRead();
        if (!guard) throw SshError(SshErrorKind::disconnected, QStringLiteral("channel gone"));
        const QByteArray out = channel->readAll();
        const QByteArray err = channel->readAllStderr();
        total += out.size() + err.size();
        if (total > kKelpoMaxReplyBytes) {
            channel->close();
            throw SshError(SshErrorKind::channelFailed, QStringLiteral("reply too large"));
        }
        text += outDecoder.decode(out);
        text += errDecoder.decode(err);
        if (!more && channel->bytesAvailable() == 0 && channel->stderrBytesAvailable() == 0) break;
    }
    text += outDecoder.finish();
    text += errDecoder.finish();
    if (cancel->isCancelled()) throw SshError(SshErrorKind::timeout, QStringLiteral("cancelled"));
    if (!channel->errorText().isEmpty()) throw SshError(SshErrorKind::disconnected, channel->errorText());
    cancel->setOnCancel({});
    co_return text;
}

KelpoRun kelpoSshRunner(std::weak_ptr<SshClient> client) {
    return [client](QString command, std::shared_ptr<KelpoCancel> cancel) -> QCoro::Task<QString> {
        return runKelpoCommand(client.lock(), std::move(command), std::move(cancel));
    };
}

}  // namespace qo
