#pragma once

#include "core/observable.h"

#include <QString>

#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <variant>

namespace QCoro {
template <typename T>
class Task;
}

namespace qo {

// A running command's standard output as text chunks, for exactly one listener. What arrives before
// the listener subscribes waits for it. Cancelling the listener's subscription (or destroying it)
// stops the command: for an exec channel, the channel is closed. UI thread only.
class TextStream {
public:
    struct Handlers {
        std::function<void(const QString &chunk)> onData;
        // An error does not end the stream by itself; the end comes as onDone.
        std::function<void(std::exception_ptr error)> onError;
        std::function<void()> onDone;
    };

    virtual ~TextStream() = default;
    // The subscription keeps the stream alive. A second listener is a programming error.
    virtual Subscription listen(Handlers handlers) = 0;
};

using TextStreamPtr = std::shared_ptr<TextStream>;

// Runs a command and gives its standard output as a text stream (the monitor's collector channel).
using ChannelFunction = std::function<QCoro::Task<TextStreamPtr>(QString command)>;

// The producing side of a text stream: a command's reader (or a test) adds chunks, errors and the end.
class TextStreamSource final : public TextStream, public std::enable_shared_from_this<TextStreamSource> {
public:
    // onCancel runs once when the listener cancels before the stream ended.
    static std::shared_ptr<TextStreamSource> create(std::function<void()> onCancel = {});

    Subscription listen(Handlers handlers) override;

    void add(const QString &chunk);
    void addError(std::exception_ptr error);
    // Ends the stream; later events are dropped.
    void close();

    bool hasListener() const { return m_listening && !m_cancelled; }
    bool isCancelled() const { return m_cancelled; }
    bool isClosed() const { return m_closed; }

private:
    explicit TextStreamSource(std::function<void()> onCancel) : m_onCancel(std::move(onCancel)) {}
    using Event = std::variant<QString, std::exception_ptr, std::monostate>;
    void deliver(const Event &event);
    void cancel();

    std::function<void()> m_onCancel;
    Handlers m_handlers;
    std::deque<Event> m_pending;
    bool m_listening = false;
    bool m_cancelled = false;
    bool m_closed = false;
    bool m_doneDelivered = false;
};

}  // namespace qo
