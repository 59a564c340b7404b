#pragma once

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <mutex>
#include <utility>

namespace qo {

namespace detail {

// Shared between a channel and the ports handed out for it. The mutex only guards the moment a
// message is queued against the channel being closed, so a post never reaches a receiver that is
// being destroyed.
template <typename T>
struct VncChannelState {
    std::mutex mutex;
    QObject *context = nullptr;  // lives on the receiving thread; null once the channel is closed
    std::function<void(T)> handler;
};

}  // namespace detail

template <typename T>
class VncChannel;

// The sending end of a VncChannel: a copyable value that any thread may post through. Messages are
// copied and arrive on the receiver's thread in the order they were posted; after the channel has
// been closed, posts are dropped.
template <typename T>
class VncPort {
public:
    VncPort() = default;

    bool isValid() const { return static_cast<bool>(m_state); }

    void post(T message) const {
        if (!m_state) return;
        std::lock_guard lock(m_state->mutex);
        if (!m_state->context) return;
        std::weak_ptr<detail::VncChannelState<T>> weak = m_state;
        QMetaObject::invokeMethod(
            m_state->context,
            [weak, message = std::move(message)]() mutable {
                // Runs on the receiving thread, which is also the only thread that closes the channel.
                if (auto state = weak.lock(); state && state->context && state->handler) state->handler(std::move(message));
            },
            Qt::QueuedConnection);
    }

    friend bool operator==(const VncPort &a, const VncPort &b) { return a.m_state == b.m_state; }

private:
    friend class VncChannel<T>;
    explicit VncPort(std::shared_ptr<detail::VncChannelState<T>> state) : m_state(std::move(state)) {}

    std::shared_ptr<detail::VncChannelState<T>> m_state;
};

// The receiving end, owned by the object that handles the messages and used on its thread only. The
// handler runs on the thread that created the channel; closing (or destroying) it drops every message
// still on the way.
template <typename T>
class VncChannel {
public:
    explicit VncChannel(std::function<void(T)> handler) : m_state(std::make_shared<detail::VncChannelState<T>>()) {
        m_context = new QObject;
        m_state->handler = std::move(handler);
        m_state->context = m_context;
    }
    ~VncChannel() { close(); }
    VncChannel(const VncChannel &) = delete;
    VncChannel &operator=(const VncChannel &) = delete;

    VncPort<T> port() const { return VncPort<T>(m_state); }

    void close() {
        if (!m_context) return;
        {
            std::lock_guard lock(m_state->mutex);
            m_state->context = nullptr;
        }
        // Deleting the context discards the invocations already queued for it.
        delete m_context;
        m_context = nullptr;
        m_state->handler = nullptr;
    }

private:
    std::shared_ptr<detail::VncChannelState<T>> m_state;
    QObject *m_context = nullptr;
};

}  // namespace qo
