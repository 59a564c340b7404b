#pragma once

// A value that tells its listeners when it changes, and a stream of events for any number of
// listeners. Both are for one thread (the UI thread): listeners run synchronously, in the order they
// subscribed, and may subscribe or cancel (themselves or others) while being called.

#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace qo {

// One listener's registration. The listener is removed when the subscription is cancelled or
// destroyed; a subscription may outlive what it listens to.
class [[nodiscard]] Subscription {
public:
    Subscription() = default;
    explicit Subscription(std::function<void()> cancel) : m_cancel(std::move(cancel)) {}
    Subscription(Subscription &&other) noexcept : m_cancel(std::exchange(other.m_cancel, {})) {}
    Subscription &operator=(Subscription &&other) noexcept {
        if (this != &other) {
            cancel();
            m_cancel = std::exchange(other.m_cancel, {});
        }
        return *this;
    }
    Subscription(const Subscription &) = delete;
    Subscription &operator=(const Subscription &) = delete;
    ~Subscription() { cancel(); }

    void cancel() {
        if (auto cancel = std::exchange(m_cancel, {})) cancel();
    }
    bool isActive() const { return static_cast<bool>(m_cancel); }

private:
    std::function<void()> m_cancel;
};

namespace detail {

// Listeners of one kind of event, shared between their owner and the subscriptions.
template <typename Listener>
class ListenerList : public std::enable_shared_from_this<ListenerList<Listener>> {
public:
    Subscription add(Listener listener) {
        auto entry = std::make_shared<Entry>(Entry{std::move(listener), true});
        m_entries.push_back(entry);
        std::weak_ptr<ListenerList> self = this->shared_from_this();
        return Subscription([self, entry] {
            entry->active = false;
            if (auto list = self.lock()) std::erase(list->m_entries, entry);
        });
    }

    bool empty() const { return m_entries.empty(); }

    // Calls fn with each listener registered now that is still registered when its turn comes.
    template <typename Fn>
    void forEach(Fn fn) {
        const auto snapshot = m_entries;
        for (const auto &entry : snapshot) {
            if (entry->active) fn(entry->listener);
        }
    }

    void clear() {
        for (const auto &entry : m_entries) entry->active = false;
        m_entries.clear();
    }

private:
    struct Entry {
        Listener listener;
        bool active;
    };
    std::vector<std::shared_ptr<Entry>> m_entries;
};

}  // namespace detail

// A value with change notification. Listeners hear of a new value only when it differs from the old
// one (for types without equality, of every set).
template <typename T>
class Observable {
public:
    using Listener = std::function<void(const T &)>;

    Observable() = default;
    explicit Observable(T initial) : m_value(std::move(initial)) {}
    Observable(const Observable &) = delete;
    Observable &operator=(const Observable &) = delete;

    const T &value() const { return m_value; }

    void set(T value) {
        if constexpr (std::equality_comparable<T>) {
            if (value == m_value) return;
        }
        m_value = std::move(value);
        m_listeners->forEach([this](const Listener &listener) { listener(m_value); });
    }

    Subscription subscribe(Listener listener) { return m_listeners->add(std::move(listener)); }

private:
    T m_value{};
    std::shared_ptr<detail::ListenerList<Listener>> m_listeners = std::make_shared<detail::ListenerList<Listener>>();
};

template <typename T>
class BroadcastController;

namespace detail {

template <typename T>
struct BroadcastState {
    struct Listener {
        std::function<void(const T &)> onData;
        std::function<void()> onDone;
    };
    std::shared_ptr<ListenerList<Listener>> listeners = std::make_shared<ListenerList<Listener>>();
    bool closed = false;
};

}  // namespace detail

// The listening side of a broadcast: every listener gets the events added after it subscribed.
template <typename T>
class BroadcastStream {
public:
    // onDone runs once when the stream is closed (at once for a stream that is already closed).
    Subscription listen(std::function<void(const T &)> onData, std::function<void()> onDone = {}) const {
        if (m_state->closed) {
            if (onDone) onDone();
            return {};
        }
        return m_state->listeners->add({std::move(onData), std::move(onDone)});
    }

private:
    friend class BroadcastController<T>;
    explicit BroadcastStream(std::shared_ptr<detail::BroadcastState<T>> state) : m_state(std::move(state)) {}
    std::shared_ptr<detail::BroadcastState<T>> m_state;
};

// The source of a broadcast stream. Events added while nobody listens are dropped; after close()
// nothing more is delivered.
template <typename T>
class BroadcastController {
public:
    BroadcastController() = default;
    BroadcastController(const BroadcastController &) = delete;
    BroadcastController &operator=(const BroadcastController &) = delete;

    BroadcastStream<T> stream() const { return BroadcastStream<T>(m_state); }

    void add(const T &event) {
        if (m_state->closed) return;
        m_state->listeners->forEach([&event](const auto &listener) {
            if (listener.onData) listener.onData(event);
        });
    }

    void close() {
        if (m_state->closed) return;
        m_state->closed = true;
        auto listeners = m_state->listeners;
        listeners->forEach([](const auto &listener) {
            if (listener.onDone) listener.onDone();
        });
        listeners->clear();
    }

    bool isClosed() const { return m_state->closed; }
    bool hasListener() const { return !m_state->listeners->empty(); }

private:
    std::shared_ptr<detail::BroadcastState<T>> m_state = std::make_shared<detail::BroadcastState<T>>();
};

}  // namespace qo
