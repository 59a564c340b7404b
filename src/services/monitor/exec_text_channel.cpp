#include "services/monitor/exec_text_channel.h"

#include "platform/ssh/ssh_channel.h"
#include "platform/ssh/ssh_client.h"
#include "utils/text/utf8_stream_decoder.h"

#include <QCoroTask>

namespace qo {

namespace {

// One exec channel behind a text stream. The stream owns it (through its cancel action); the
// channel's signals reach it only weakly.
struct ExecState {
    std::unique_ptr<SshChannel> channel;
    Utf8StreamDecoder decoder;
    std::weak_ptr<TextStreamSource> source;
    std::function<void()> onClose;
    bool shutDown = false;
    bool ended = false;

    ~ExecState() {
        // A stream dropped without a listener still closes its channel and what carries it.
        shutdown();
        // Never delete the channel from inside one of its own signals.
        if (channel) channel.release()->deleteLater();
    }

    void shutdown() {
        if (shutDown) return;
        shutDown = true;
        if (channel) channel->close();
        if (auto done = std::exchange(onClose, {})) done();
    }

    void drain() {
        if (!channel) return;
        channel->readAllStderr();
        if (channel->bytesAvailable() == 0) return;
        const QString text = decoder.decode(channel->readAll());
        if (auto s = source.lock(); s && !text.isEmpty()) s->add(text);
    }

    void finish() {
        if (ended) return;
        ended = true;
        drain();
        const QString rest = decoder.finish();
        auto s = source.lock();
        if (s && !rest.isEmpty()) s->add(rest);
        const QString error = channel ? channel->errorText() : QString();
        if (s && !error.isEmpty()) s->addError(std::make_exception_ptr(SshError(SshErrorKind::disconnected, error)));
        shutdown();
        if (s) s->close();
    }
};

}  // namespace

QCoro::Task<TextStreamPtr> execTextChannel(std::shared_ptr<SshClient> client, QString command,
                                           std::function<void()> onClose) {
    auto opening = client->openExec(command);
    std::unique_ptr<SshChannel> channel = co_await std::move(opening);

    auto state = std::make_shared<ExecState>();
    state->channel = std::move(channel);
    state->onClose = std::move(onClose);
    auto source = TextStreamSource::create([state] { state->shutdown(); });
    state->source = source;

    std::weak_ptr<ExecState> weak = state;
    SshChannel *raw = state->channel.get();
    QObject::connect(raw, &SshChannel::readyRead, raw, [weak] {
        if (auto s = weak.lock(); s && !s->ended) s->drain();
    });
    QObject::connect(raw, &SshChannel::finished, raw, [weak] {
        if (auto s = weak.lock()) s->finish();
    });
    // What came in while the channel opened, and a command that is already over.
    state->drain();
    if (raw->isFinished()) state->finish();
    co_return source;
}

}  // namespace qo
