#include "services/tools/remote_checksum.h"

#include "core/clock.h"
#include "core/log.h"
#include "core/with_timeout.h"
#include "platform/ssh/ssh_channel.h"
#include "platform/ssh/ssh_client.h"
#include "utils/shell/shell_quote.h"
#include "utils/tools/tool_errors.h"

#include <QPointer>
#include <QStringDecoder>

#include <qcoro/qcorotask.h>

namespace qo {

QString RemoteChecksum::command(const QString &algorithmName, const QString &path) {
    struct Tools {
        const char *name, *primary, *fallback;
    };
    static const Tools table[] = {{"md5", "md5sum", "md5 -q"},
                                  {"sha1", "sha1sum", "shasum -a 1"},
                                  {"sha256", "sha256sum", "shasum -a 256"},
                                  {"sha512", "sha512sum", "shasum -a 512"}};
    for (const Tools &tools : table) {
        if (algorithmName != QLatin1String(tools.name)) continue;
        // A relative path that starts with "-" would be read as an option by the tools.
        const QString safePath = path.startsWith(QLatin1Char('-')) ? QStringLiteral("./") + path : path;
        const QString quoted = singleQuote(safePath);
        return QString::fromLatin1(tools.primary) + QLatin1Char(' ') + quoted + QStringLiteral(" 2>/dev/null || ") +
               QString::fromLatin1(tools.fallback) + QLatin1Char(' ') + quoted;
    }
    throw ToolArgumentError(QStringLiteral("algo"), QStringLiteral("algoritmo de hash no soportado"), algorithmName);
}

QString RemoteChecksum::commandFor(HashAlgo algo, const QString &path) { return command(hashAlgoName(algo), path); }

QCoro::Task<std::optional<QString>> RemoteChecksum::run(RemoteExec exec, HashAlgo algo, QString path, Clock &clock) {
    try {
        QCoro::Task<QString> running = exec.run(commandFor(algo, path));
        std::optional<QString> output = co_await withTimeout(clock, kLimit, std::move(running));
        if (!output) {
            // The limit only ended our wait; the channel is closed so the command does not linger.
            if (exec.abort) exec.abort();
            co_return std::nullopt;
        }
        co_return Hasher::extractHash(*output);
    } catch (const std::exception &e) {
        debugLog(QStringLiteral("remote-checksum"), QString::fromUtf8(e.what()));
        co_return std::nullopt;
    }
}

RemoteExec RemoteChecksum::execOver(std::shared_ptr<SshClient> client) {
    // The channel of the command under way, shared by `run` and `abort`.
    auto current = std::make_shared<QPointer<SshChannel>>();
    auto aborted = std::make_shared<bool>(false);
    RemoteExec exec;
    exec.run = [client, current, aborted](QString command) -> QCoro::Task<QString> {
        std::unique_ptr<SshChannel> channel = co_await client->openExec(command);
        *current = channel.get();
        if (*aborted) channel->close();
        QByteArray out;
        while (out.size() < kMaxOutput && co_await channel->waitForReadyRead()) {
            out += channel->read(kMaxOutput - out.size());
            channel->readAllStderr();
        }
        channel->close();
        *current = nullptr;
        QStringDecoder decoder(QStringDecoder::Utf8);
        co_return decoder.decode(out);
    };
    exec.abort = [current, aborted] {
        *aborted = true;
        if (*current) (*current)->close();
    };
    return exec;
}

}  // namespace qo
