// A mutex that asynchronous tasks wait for without holding a thread: the
// one lock of the Serve helper's running record, held across a whole switch
// (which waits for processes) or logout. Waiters get it in arrival order.
#pragma once

#include <asio/awaitable.hpp>
#include <asio/error.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/use_awaitable.hpp>
#include <deque>
#include <mutex>
#include <system_error>
#include <utility>

#include "support/oneshot.h"

namespace server {

class AsyncMutex {
  public:
    // Unlocks when dropped.
    class Lock {
      public:
        explicit Lock(AsyncMutex* mutex) : mutex_(mutex) {}
        Lock(Lock&& other) noexcept : mutex_(std::exchange(other.mutex_, nullptr)) {}
        Lock& operator=(Lock&&) = delete;
        ~Lock() {
            if (mutex_) mutex_->unlock();
        }

      private:
        AsyncMutex* mutex_;
    };

    asio::awaitable<Lock> lock() {
        support::OneshotReceiver<bool> turn = [&] {
            auto [tx, rx] = support::make_oneshot<bool>();
            std::lock_guard guard(mu_);
            if (!locked_) {
                locked_ = true;
                tx.set(true);
            } else {
                waiting_.push_back(std::move(tx));
            }
            return std::move(rx);
        }();
        // A wait cancelled after the lock was handed over passes it on.
        struct PassOn {
            AsyncMutex* mutex;
            support::OneshotReceiver<bool>* turn;
            bool taken = false;
            ~PassOn() {
                if (!taken && turn->try_take().has_value()) mutex->unlock();
            }
        } pass_on{this, &turn};
        auto [ec, got] =
            co_await support::async_take(turn, asio::experimental::as_tuple(asio::use_awaitable));
        pass_on.taken = got.has_value();
        if (!pass_on.taken) throw std::system_error(ec ? ec : asio::error::operation_aborted);
        co_return Lock(this);
    }

  private:
    void unlock() {
        std::lock_guard guard(mu_);
        while (!waiting_.empty()) {
            auto next = std::move(waiting_.front());
            waiting_.pop_front();
            if (next.set(true)) return;
        }
        locked_ = false;
    }

    std::mutex mu_;
    bool locked_ = false;
    std::deque<support::OneshotSender<bool>> waiting_;
};

}  // namespace server
