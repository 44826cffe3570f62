// A one-shot slot: one value, set once by one side and taken once by the other.
//
// The receiver polls with try_take, blocks a thread with take, or awaits with
// async_take (see support/async_wait.h: completion on the awaiting handler's
// executor; a cancelled wait has taken nothing). A sender destroyed without
// setting, or a receiver that is gone, closes the slot.
//
// Lock order: the slot's one internal lock is innermost and never held while
// calling out.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <utility>

#include "support/async_wait.h"

namespace support {

enum class SlotStatus : std::uint8_t {
    value,   // `value` holds the value
    empty,   // not set yet (or a blocking take was stopped)
    closed,  // the sender went away without setting, or the value was taken
};

template <typename T>
struct SlotTaken {
    SlotStatus status = SlotStatus::empty;
    std::optional<T> value;

    bool has_value() const { return status == SlotStatus::value; }
};

namespace detail {

template <typename T>
class SlotCore {
  public:
    // False when already set or closed; the value is then dropped.
    bool set(T value) {
        std::shared_ptr<Waiter> woken;
        {
            std::lock_guard lock(mu_);
            if (closed_ || set_) return false;
            value_.emplace(std::move(value));
            set_ = true;
            woken = waiters_.take_all();
        }
        cv_.notify_all();
        WaitList::wake(std::move(woken));
        return true;
    }

    void close() {
        std::shared_ptr<Waiter> woken;
        {
            std::lock_guard lock(mu_);
            if (closed_) return;
            closed_ = true;
            woken = waiters_.take_all();
        }
        cv_.notify_all();
        WaitList::wake(std::move(woken));
    }

    // The receiver's end: the value, if any, is never taken now.
    void drop_receiver() {
        std::optional<T> dropped;
        {
            std::lock_guard lock(mu_);
            dropped = std::move(value_);
            value_.reset();
        }
        close();
    }

    bool is_closed() const {
        std::lock_guard lock(mu_);
        return closed_ && !value_;
    }

    SlotTaken<T> try_take() {
        std::lock_guard lock(mu_);
        return take_locked();
    }

    SlotTaken<T> take(std::stop_token stop) {
        std::unique_lock lock(mu_);
        cv_.wait(lock, stop, [&] { return ready_locked(); });
        return take_locked();
    }

    bool arm(std::shared_ptr<Waiter> waiter) {
        std::lock_guard lock(mu_);
        if (ready_locked()) return false;
        waiters_.push(std::move(waiter));
        return true;
    }
    bool disarm(Waiter* waiter) {
        std::shared_ptr<Waiter> removed;
        std::lock_guard lock(mu_);
        return waiters_.remove(waiter, removed);
    }

  private:
    bool ready_locked() const { return value_.has_value() || closed_ || set_; }

    SlotTaken<T> take_locked() {
        if (value_) {
            SlotTaken<T> got{SlotStatus::value, std::move(value_)};
            value_.reset();
            return got;
        }
        // Once set, a value taken leaves the slot closed for good.
        return {closed_ || set_ ? SlotStatus::closed : SlotStatus::empty, std::nullopt};
    }

    mutable std::mutex mu_;
    std::condition_variable_any cv_;
    std::optional<T> value_;
    bool set_ = false;
    bool closed_ = false;
    WaitList waiters_;
};

template <typename T>
struct SlotTakeSource {
    using Value = SlotTaken<T>;
    std::shared_ptr<SlotCore<T>> core;

    bool arm(std::shared_ptr<Waiter> w) { return core && core->arm(std::move(w)); }
    bool disarm(Waiter* w) { return core && core->disarm(w); }
    std::optional<Value> attempt() {
        if (!core) return Value{SlotStatus::closed, std::nullopt};
        Value got = core->try_take();
        if (got.status == SlotStatus::empty) return std::nullopt;
        return got;
    }
    Value aborted() { return {}; }
};

struct SlotAccess {
    template <typename End>
    static const auto& core(const End& end) {
        return end.core_;
    }
};

}  // namespace detail

template <typename T>
class OneshotReceiver;

// The setting side; move-only. Destroying it unset closes the slot.
template <typename T>
class OneshotSender {
  public:
    OneshotSender(OneshotSender&&) noexcept = default;
    OneshotSender& operator=(OneshotSender&& other) noexcept {
        if (this != &other) {
            release();
            core_ = std::move(other.core_);
        }
        return *this;
    }
    OneshotSender(const OneshotSender&) = delete;
    OneshotSender& operator=(const OneshotSender&) = delete;
    ~OneshotSender() { release(); }

    // False when the slot was set already or nobody will take the value.
    bool set(T value) { return core_ && core_->set(std::move(value)); }
    // Whether the receiver is gone, so a value would never be taken.
    bool receiver_gone() const { return !core_ || core_->is_closed(); }

  private:
    template <typename U>
    friend std::pair<OneshotSender<U>, OneshotReceiver<U>> make_oneshot();
    explicit OneshotSender(std::shared_ptr<detail::SlotCore<T>> core) : core_(std::move(core)) {}
    void release() {
        if (core_) core_->close();
        core_.reset();
    }
    std::shared_ptr<detail::SlotCore<T>> core_;
};

// The taking side; move-only, one consumer at a time.
template <typename T>
class OneshotReceiver {
  public:
    OneshotReceiver(OneshotReceiver&&) noexcept = default;
    OneshotReceiver& operator=(OneshotReceiver&& other) noexcept {
        if (this != &other) {
            release();
            core_ = std::move(other.core_);
        }
        return *this;
    }
    OneshotReceiver(const OneshotReceiver&) = delete;
    OneshotReceiver& operator=(const OneshotReceiver&) = delete;
    ~OneshotReceiver() { release(); }

    SlotTaken<T> try_take() {
        return core_ ? core_->try_take() : SlotTaken<T>{SlotStatus::closed, std::nullopt};
    }
    // Waits for the value or the close; gives empty once `stop` is requested.
    SlotTaken<T> take(std::stop_token stop = {}) {
        return core_ ? core_->take(std::move(stop))
                     : SlotTaken<T>{SlotStatus::closed, std::nullopt};
    }

  private:
    template <typename U>
    friend std::pair<OneshotSender<U>, OneshotReceiver<U>> make_oneshot();
    friend struct detail::SlotAccess;
    explicit OneshotReceiver(std::shared_ptr<detail::SlotCore<T>> core) : core_(std::move(core)) {}
    void release() {
        if (core_) core_->drop_receiver();
        core_.reset();
    }
    std::shared_ptr<detail::SlotCore<T>> core_;
};

template <typename T>
std::pair<OneshotSender<T>, OneshotReceiver<T>> make_oneshot() {
    auto core = std::make_shared<detail::SlotCore<T>>();
    return {OneshotSender<T>(core), OneshotReceiver<T>(core)};
}

// Completes with (error_code, SlotTaken<T>): the value or closed, never empty;
// operation_aborted when cancelled, having taken nothing.
template <typename T, typename CompletionToken>
auto async_take(OneshotReceiver<T>& rx, CompletionToken&& token) {
    return detail::async_wait_for<detail::SlotTakeSource<T>>(std::forward<CompletionToken>(token),
                                                             detail::SlotAccess::core(rx));
}

}  // namespace support
