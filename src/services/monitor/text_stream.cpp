#include "services/monitor/text_stream.h"

#include <stdexcept>

namespace qo {

std::shared_ptr<TextStreamSource> TextStreamSource::create(std::function<void()> onCancel) {
    return std::shared_ptr<TextStreamSource>(new TextStreamSource(std::move(onCancel)));
}

Subscription TextStreamSource::listen(Handlers handlers) {
    if (m_listening) throw std::logic_error("A text stream has one listener");
    m_listening = true;
    m_handlers = std::move(handlers);
    // The subscription holds the stream, so a listener that keeps only the subscription keeps it going.
    std::shared_ptr<TextStreamSource> self = shared_from_this();
    Subscription subscription([self] { self->cancel(); });
    while (!m_pending.empty() && !m_cancelled) {
        Event event = std::move(m_pending.front());
        m_pending.pop_front();
        deliver(event);
    }
    return subscription;
}

void TextStreamSource::add(const QString &chunk) {
    if (m_closed || m_cancelled) return;
    if (!m_listening) {
        m_pending.emplace_back(chunk);
        return;
    }
    deliver(Event(chunk));
}

void TextStreamSource::addError(std::exception_ptr error) {
    if (m_closed || m_cancelled) return;
    if (!m_listening) {
        m_pending.emplace_back(error);
        return;
    }
    deliver(Event(error));
}

void TextStreamSource::close() {
    if (m_closed || m_cancelled) return;
    m_closed = true;
    if (!m_listening) {
        m_pending.emplace_back(std::monostate{});
        return;
    }
    deliver(Event(std::monostate{}));
}

void TextStreamSource::deliver(const Event &event) {
    if (m_cancelled || m_doneDelivered) return;
    // The handlers may cancel this stream (and so release it) while they run.
    std::shared_ptr<TextStreamSource> keep = shared_from_this();
    if (const QString *chunk = std::get_if<QString>(&event)) {
        // A copy: the handler may cancel, which drops the stored handlers while this one runs.
        const auto onData = m_handlers.onData;
        if (onData) onData(*chunk);
    } else if (const std::exception_ptr *error = std::get_if<std::exception_ptr>(&event)) {
        const auto onError = m_handlers.onError;
        if (onError) onError(*error);
    } else {
        m_doneDelivered = true;
        auto onDone = std::move(m_handlers.onDone);
        m_handlers = {};
        if (onDone) onDone();
    }
}

void TextStreamSource::cancel() {
    if (m_cancelled) return;
    m_cancelled = true;
    m_pending.clear();
    m_handlers = {};
    const bool ended = m_doneDelivered;
    if (auto onCancel = std::exchange(m_onCancel, {}); onCancel && !ended) onCancel();
}

}  // namespace qo
