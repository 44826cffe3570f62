// A bounded FIFO queue: many senders, one receiver.
//
// Senders may be threads or Asio tasks: try_send refuses at once when the
// queue is full, send blocks a thread until there is room, async_send waits
// for room from Asio. The receiver polls with try_receive, blocks a thread with
// receive (a writer thread feeding a terminal), or awaits with async_receive.
//
// The queue closes when every sender is gone, when the receiver is gone, or
// when either side calls close. After that sends are refused and the receiver
// takes what is left, then sees closed. Dropping the receiver frees the items
// still queued.
//
// Awaiting (see support/async_wait.h): completion on the awaiting handler's
// executor; an item is taken from the queue, or put into it, only as the
// handler is about to run, so a cancelled async_receive has taken nothing and
// a cancelled async_send has sent nothing (its item is dropped). Cancellation
// must come from the handler's executor: where several threads run a context,
// spawn the awaiting coroutine on a strand.
//
// Lock order: the queue's one internal lock is innermost; it is never held
// while calling out (waking waiters, destroying dropped items).
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <utility>
#include <vector>

#include "support/async_wait.h"

namespace support {

enum class SendStatus : std::uint8_t {
    sent,
    full,    // refused for want of room (or a blocking send was stopped)
    closed,  // refused: the queue is closed
};

enum class QueueStatus : std::uint8_t {
    item,    // `item` holds the next item
    empty,   // nothing to take now (or a blocking receive was stopped)
    closed,  // closed and everything was taken
};

template <typename T>
struct QueueReceived {
    QueueStatus status = QueueStatus::empty;
    std::optional<T> item;

    bool has_item() const { return status == QueueStatus::item; }
};

namespace detail {

template <typename T>
class QueueCore {
  public:
    explicit QueueCore(std::size_t capacity) : ring_(capacity == 0 ? 1 : capacity) {}

    std::size_t capacity() const { return ring_.size(); }

    bool is_closed() const {
        std::lock_guard lock(mu_);
        return closed_;
    }

    void add_sender() {
        std::lock_guard lock(mu_);
        ++senders_;
    }
    void remove_sender() {
        std::unique_lock lock(mu_);
        if (--senders_ > 0) return;
        lock.unlock();
        close();
    }

    void close() {
        std::shared_ptr<Waiter> receivers, senders;
        {
            std::lock_guard lock(mu_);
            if (closed_) return;
            closed_ = true;
            receivers = receive_waiters_.take_all();
            senders = send_waiters_.take_all();
        }
        items_cv_.notify_all();
        room_cv_.notify_all();
        WaitList::wake(std::move(receivers));
        WaitList::wake(std::move(senders));
    }

    // The receiver's end: closes and frees what it will never take.
    void drop_receiver() {
        close();
        std::vector<std::optional<T>> dropped(ring_.size());
        {
            std::lock_guard lock(mu_);
            dropped.swap(ring_);
            head_ = count_ = 0;
        }
    }

    // `item` is moved from only when sent.
    SendStatus try_send(T& item) {
        std::shared_ptr<Waiter> woken;
        {
            std::lock_guard lock(mu_);
            if (closed_) return SendStatus::closed;
            if (count_ == ring_.size()) return SendStatus::full;
            push_locked(item);
            woken = receive_waiters_.take_all();
        }
        items_cv_.notify_one();
        WaitList::wake(std::move(woken));
        return SendStatus::sent;
    }

    SendStatus send(T& item, std::stop_token stop) {
        std::shared_ptr<Waiter> woken;
        {
            std::unique_lock lock(mu_);
            room_cv_.wait(lock, stop, [&] { return closed_ || count_ < ring_.size(); });
            if (closed_) return SendStatus::closed;
            if (count_ == ring_.size()) return SendStatus::full;
            push_locked(item);
            woken = receive_waiters_.take_all();
        }
        items_cv_.notify_one();
        WaitList::wake(std::move(woken));
        return SendStatus::sent;
    }

    QueueReceived<T> try_receive() {
        std::unique_lock lock(mu_);
        return pop_locked(lock);
    }

    QueueReceived<T> receive(std::stop_token stop) {
        std::unique_lock lock(mu_);
        items_cv_.wait(lock, stop, [&] { return closed_ || count_ > 0; });
        return pop_locked(lock);
    }

    // Awaiting: a receive is ready when there is an item or the queue is
    // closed; a send when there is room or the queue is closed.
    bool arm_receive(std::shared_ptr<Waiter> waiter) {
        std::lock_guard lock(mu_);
        if (closed_ || count_ > 0) return false;
        receive_waiters_.push(std::move(waiter));
        return true;
    }
    bool arm_send(std::shared_ptr<Waiter> waiter) {
        std::lock_guard lock(mu_);
        if (closed_ || count_ < ring_.size()) return false;
        send_waiters_.push(std::move(waiter));
        return true;
    }
    bool disarm_receive(Waiter* waiter) { return disarm(receive_waiters_, waiter); }
    bool disarm_send(Waiter* waiter) { return disarm(send_waiters_, waiter); }

  private:
    void push_locked(T& item) {
        ring_[(head_ + count_) % ring_.size()].emplace(std::move(item));
        ++count_;
    }

    // Unlocks before waking senders; the returned item was moved out.
    QueueReceived<T> pop_locked(std::unique_lock<std::mutex>& lock) {
        if (count_ == 0) return {closed_ ? QueueStatus::closed : QueueStatus::empty, std::nullopt};
        QueueReceived<T> got{QueueStatus::item, std::move(ring_[head_])};
        ring_[head_].reset();
        head_ = (head_ + 1) % ring_.size();
        --count_;
        std::shared_ptr<Waiter> woken = send_waiters_.take_all();
        lock.unlock();
        // All: a woken sender whose wait was stopped would otherwise swallow
        // the wake-up meant for another.
        room_cv_.notify_all();
        WaitList::wake(std::move(woken));
        return got;
    }

    bool disarm(WaitList& list, Waiter* waiter) {
        std::shared_ptr<Waiter> removed;  // released after the lock
        std::lock_guard lock(mu_);
        return list.remove(waiter, removed);
    }

    mutable std::mutex mu_;
    std::condition_variable_any items_cv_;
    std::condition_variable_any room_cv_;
    std::vector<std::optional<T>> ring_;
    std::size_t head_ = 0;
    std::size_t count_ = 0;
    std::size_t senders_ = 0;
    bool closed_ = false;
    WaitList receive_waiters_;
    WaitList send_waiters_;
};

template <typename T>
struct QueueReceiveSource {
    using Value = QueueReceived<T>;
    std::shared_ptr<QueueCore<T>> core;

    bool arm(std::shared_ptr<Waiter> w) { return core && core->arm_receive(std::move(w)); }
    bool disarm(Waiter* w) { return core && core->disarm_receive(w); }
    std::optional<Value> attempt() {
        if (!core) return Value{QueueStatus::closed, std::nullopt};
        Value got = core->try_receive();
        if (got.status == QueueStatus::empty) return std::nullopt;
        return got;
    }
    Value aborted() { return {}; }
};

template <typename T>
struct QueueSendSource {
    using Value = SendStatus;
    std::shared_ptr<QueueCore<T>> core;
    T item;

    bool arm(std::shared_ptr<Waiter> w) { return core && core->arm_send(std::move(w)); }
    bool disarm(Waiter* w) { return core && core->disarm_send(w); }
    std::optional<Value> attempt() {
        if (!core) return SendStatus::closed;
        const SendStatus status = core->try_send(item);
        if (status == SendStatus::full) return std::nullopt;
        return status;
    }
    Value aborted() { return SendStatus::full; }
};

// Ready once the queue holds an item or is closed; takes nothing.
template <typename T>
struct QueueReadySource {
    using Value = void;
    std::shared_ptr<QueueCore<T>> core;

    bool arm(std::shared_ptr<Waiter> w) { return core && core->arm_receive(std::move(w)); }
    bool disarm(Waiter* w) { return core && core->disarm_receive(w); }
};

struct QueueAccess {
    template <typename End>
    static const auto& core(const End& end) {
        return end.core_;
    }
};

}  // namespace detail

template <typename T>
class BoundedReceiver;

// The sending side. Copies share the queue; the queue closes when the last
// copy is destroyed. Every member may be called from any thread at once.
template <typename T>
class BoundedSender {
  public:
    BoundedSender(const BoundedSender& other) : core_(other.core_) {
        if (core_) core_->add_sender();
    }
    BoundedSender(BoundedSender&& other) noexcept = default;
    BoundedSender& operator=(BoundedSender other) noexcept {
        std::swap(core_, other.core_);
        return *this;
    }
    ~BoundedSender() {
        if (core_) core_->remove_sender();
    }

    // Never waits. `item` is moved from only when it was sent.
    SendStatus try_send(T& item) const {
        return core_ ? core_->try_send(item) : SendStatus::closed;
    }
    SendStatus try_send(T&& item) const { return try_send(item); }

    // Waits for room; gives full once `stop` is requested with nothing sent.
    SendStatus send(T item, std::stop_token stop = {}) const {
        return core_ ? core_->send(item, std::move(stop)) : SendStatus::closed;
    }

    void close() const {
        if (core_) core_->close();
    }
    std::size_t capacity() const { return core_ ? core_->capacity() : 0; }
    // Closed: its receiver is gone or someone closed it; nothing will be taken.
    bool is_closed() const { return !core_ || core_->is_closed(); }
    // Whether both send into the same queue.
    bool same_queue(const BoundedSender& other) const { return core_ == other.core_; }

  private:
    template <typename U>
    friend std::pair<BoundedSender<U>, BoundedReceiver<U>> make_bounded_queue(std::size_t);
    friend struct detail::QueueAccess;
    explicit BoundedSender(std::shared_ptr<detail::QueueCore<T>> core) : core_(std::move(core)) {
        core_->add_sender();
    }
    std::shared_ptr<detail::QueueCore<T>> core_;
};

// The receiving side: one consumer at a time; it may be moved between threads.
// A moved-from receiver reports closed.
template <typename T>
class BoundedReceiver {
  public:
    BoundedReceiver(BoundedReceiver&& other) noexcept = default;
    BoundedReceiver& operator=(BoundedReceiver&& other) noexcept {
        if (this != &other) {
            release();
            core_ = std::move(other.core_);
        }
        return *this;
    }
    BoundedReceiver(const BoundedReceiver&) = delete;
    BoundedReceiver& operator=(const BoundedReceiver&) = delete;
    ~BoundedReceiver() { release(); }

    QueueReceived<T> try_receive() {
        return core_ ? core_->try_receive() : QueueReceived<T>{QueueStatus::closed, std::nullopt};
    }
    // Waits for an item or the close; gives empty once `stop` is requested.
    QueueReceived<T> receive(std::stop_token stop = {}) {
        return core_ ? core_->receive(std::move(stop))
                     : QueueReceived<T>{QueueStatus::closed, std::nullopt};
    }

    void close() {
        if (core_) core_->close();
    }

  private:
    template <typename U>
    friend std::pair<BoundedSender<U>, BoundedReceiver<U>> make_bounded_queue(std::size_t);
    friend struct detail::QueueAccess;
    explicit BoundedReceiver(std::shared_ptr<detail::QueueCore<T>> core) : core_(std::move(core)) {}
    void release() {
        if (core_) core_->drop_receiver();
        core_.reset();
    }
    std::shared_ptr<detail::QueueCore<T>> core_;
};

// A queue holding at most `capacity` items (0 counts as 1).
template <typename T>
std::pair<BoundedSender<T>, BoundedReceiver<T>> make_bounded_queue(std::size_t capacity) {
    auto core = std::make_shared<detail::QueueCore<T>>(capacity);
    return {BoundedSender<T>(core), BoundedReceiver<T>(core)};
}

// Completes with (error_code, QueueReceived<T>): an item or closed, never
// empty; operation_aborted when cancelled, having taken nothing. The receiver
// need not outlive the wait, but must not be used by anything else meanwhile.
template <typename T, typename CompletionToken>
auto async_receive(BoundedReceiver<T>& rx, CompletionToken&& token) {
    return detail::async_wait_for<detail::QueueReceiveSource<T>>(
        std::forward<CompletionToken>(token), detail::QueueAccess::core(rx));
}

// The receiver as one of the sources of support::async_wait_any.
template <typename T>
detail::QueueReadySource<T> readiness(BoundedReceiver<T>& rx) {
    return {detail::QueueAccess::core(rx)};
}

// Completes with (error_code, SendStatus): sent or closed; operation_aborted
// (with full) when cancelled, the item then dropped unsent.
template <typename T, typename CompletionToken>
auto async_send(const BoundedSender<T>& tx, T item, CompletionToken&& token) {
    return detail::async_wait_for<detail::QueueSendSource<T>>(
        std::forward<CompletionToken>(token), detail::QueueAccess::core(tx), std::move(item));
}

}  // namespace support
