// Small thread-safe holders for state and callbacks shared outside the
// terminal lock. Both are leaf locks: nothing else is locked, called back or
// waited for while one is held.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <utility>

namespace tervix {

// A value behind a non-recursive mutex. Bodies passed to withLock only read
// and change the value; anything that may block, call back or take another
// lock happens after withLock returns, on what the body handed out.
template <typename Value>
class Locked {
  public:
    explicit Locked(Value initial = Value()) : value_(std::move(initial)) {}

    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;

    template <typename Body>
    decltype(auto) withLock(Body&& body) {
        std::lock_guard guard(mutex_);
        return std::forward<Body>(body)(value_);
    }

    template <typename Body>
    decltype(auto) withLock(Body&& body) const {
        std::lock_guard guard(mutex_);
        return std::forward<Body>(body)(std::as_const(value_));
    }

  private:
    mutable std::mutex mutex_;
    Value value_;
};

// An optional callback that any thread may replace, read or invoke. The
// callback never runs with the lock held, so it may replace itself; an
// invocation already under way finishes with the callback it started with.
class LockedVoidCallback {
  public:
    using Callback = std::function<void()>;

    explicit LockedVoidCallback(Callback callback = nullptr) { replace(std::move(callback)); }

    LockedVoidCallback(const LockedVoidCallback&) = delete;
    LockedVoidCallback& operator=(const LockedVoidCallback&) = delete;

    // An empty callback clears the holder.
    void replace(Callback callback) {
        // Box before locking, and let the old box die after unlocking: a
        // closure's captures may do anything when destroyed.
        std::shared_ptr<const Callback> box;
        if (callback) box = std::make_shared<const Callback>(std::move(callback));
        {
            std::lock_guard guard(mutex_);
            box_.swap(box);
        }
    }

    // The stored callback, or an empty one.
    Callback current() const {
        const auto box = snapshot();
        return box ? *box : Callback();
    }

    void call() const {
        if (const auto box = snapshot()) (*box)();
    }

  private:
    std::shared_ptr<const Callback> snapshot() const {
        std::lock_guard guard(mutex_);
        return box_;
    }

    mutable std::mutex mutex_;
    std::shared_ptr<const Callback> box_;
};

}  // namespace tervix
