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

namespace {

// The run under way, shared by `run` and `abort`: an abort reaches the run it was meant for, also
// while its channel is still opening, and never the next one.
struct ExecState {
    quint64 run = 0;
    quint64 abortedRun = 0;
    QPointer<SshChannel> channel;
};

// A coroutine of its own with its arguments by value: it may outlive the RemoteExec that started it
// (a time-out ends the waiting, not the command), so it must not live off a lambda's captures.
QCoro::Task<QString> runCommand(std::shared_ptr<SshClient> client, std::shared_ptr<ExecState> state, QString command) {
    const quint64 run = ++state->run;
    std::unique_ptr<SshChannel> channel = co_await client->openExec(command);
    state->channel = channel.get();
    if (state->abortedRun == run) channel->close();
    QByteArray out;
    while (out.size() < RemoteChecksum::kMaxOutput && co_await channel->waitForReadyRead()) {
        out += channel->read(RemoteChecksum::kMaxOutput - out.size());
        channel->readAllStderr();
    }
    channel->close();
    state->channel = nullptr;
    QStringDecoder decoder(QStringDecoder::Utf8);
    co_return decoder.decode(out);
}

}  // namespace

RemoteExec RemoteChecksum::execOver(std::shared_ptr<SshClient> client) {
    auto state = std::make_shared<ExecState>();
    RemoteExec exec;
    exec.run = [client, state](QString command) { return runCommand(client, state, std::move(command)); };
    exec.abort = [state] {
        state->abortedRun = state->run;
        if (state->channel) state->channel->close();
    };
    return exec;
}

}  // namespace qo
