// Awaiting a broadcast receiver from Asio.
//
//   auto [ec, got] = co_await support::async_receive(rx, asio::as_tuple(asio::use_awaitable));
//
// async_receive completes with (error_code, Received<T>): an item, a loss
// (lagged) or closed, never empty. async_wait completes with (error_code) once
// try_receive would yield one of those, and takes nothing; it suits loops that
// wait on several sources and then poll them.
//
// Both complete on the handler's associated executor (a coroutine's own), never
// inside the call that starts them or inside a sender's call. The wait keeps
// that executor's context busy, like any pending Asio operation.
//
// Cancellation is safe: an item is taken from the receiver only at the moment it
// is handed to the completion handler. A wait that is cancelled (through the
// handler's cancellation slot, as the awaitable operators do to a losing branch)
// or abandoned (its execution context destroyed) completes with
// operation_aborted or not at all, and leaves every item in the receiver. As with
// Asio's own operations, cancellation must be requested from the handler's
// executor, and the receiver must outlive the wait.
#pragma once

#include <asio/associated_cancellation_slot.hpp>
#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/error.hpp>
#include <asio/execution.hpp>
#include <asio/execution_context.hpp>
#include <asio/post.hpp>
#include <asio/prefer.hpp>
#include <asio/query.hpp>
#include <asio/recycling_allocator.hpp>
#include <asio/system_executor.hpp>
#include <atomic>
#include <mutex>
#include <optional>
#include <system_error>

#include "support/broadcast.h"

namespace support {
namespace detail {

// A pending wait as its execution context sees it: destroyed unrun when the
// context shuts down.
class BroadcastAsyncWait : public BroadcastWaiter,
                           public std::enable_shared_from_this<BroadcastAsyncWait> {
  public:
    virtual void abandon() = 0;

  private:
    friend class BroadcastWaitService;
    std::shared_ptr<BroadcastAsyncWait> service_next_;
    BroadcastAsyncWait* service_prev_ = nullptr;
    bool linked_ = false;
};

// Keeps the pending waits of one execution context, so that destroying the
// context withdraws them from their channels and destroys their handlers
// instead of leaving a channel to post into a dead context.
class BroadcastWaitService final : public asio::execution_context::service {
  public:
    inline static asio::execution_context::id id;

    explicit BroadcastWaitService(asio::execution_context& context)
        : asio::execution_context::service(context) {}

    void link(std::shared_ptr<BroadcastAsyncWait> wait) {
        std::lock_guard lock(mu_);
        BroadcastAsyncWait* raw = wait.get();
        raw->linked_ = true;
        raw->service_prev_ = nullptr;
        raw->service_next_ = std::move(head_);
        if (raw->service_next_) raw->service_next_->service_prev_ = raw;
        head_ = std::move(wait);
    }

    void unlink(BroadcastAsyncWait* wait) {
        std::shared_ptr<BroadcastAsyncWait> removed;  // released after the lock
        std::lock_guard lock(mu_);
        if (!wait->linked_) return;
        wait->linked_ = false;
        std::shared_ptr<BroadcastAsyncWait>& link =
            wait->service_prev_ ? wait->service_prev_->service_next_ : head_;
        removed = std::move(link);
        link = std::move(wait->service_next_);
        if (link) link->service_prev_ = wait->service_prev_;
        wait->service_prev_ = nullptr;
    }

  private:
    void shutdown() override {
        std::shared_ptr<BroadcastAsyncWait> waits;
        {
            std::lock_guard lock(mu_);
            waits = std::move(head_);
            for (BroadcastAsyncWait* w = waits.get(); w; w = w->service_next_.get()) {
                w->linked_ = false;
            }
        }
        while (waits) {
            std::shared_ptr<BroadcastAsyncWait> wait = std::move(waits);
            waits = std::move(wait->service_next_);
            wait->service_prev_ = nullptr;
            wait->abandon();
        }
    }

    std::mutex mu_;
    std::shared_ptr<BroadcastAsyncWait> head_;
};

struct BroadcastReceiveMode {};
struct BroadcastWaitMode {};

template <typename T, typename Mode, typename Handler>
class BroadcastWaitOp final : public BroadcastAsyncWait {
    using Executor = asio::associated_executor_t<Handler, asio::system_executor>;
    using WorkExecutor = std::decay_t<decltype(asio::prefer(
        std::declval<const Executor&>(), asio::execution::outstanding_work.tracked))>;

  public:
    BroadcastWaitOp(BroadcastReceiver<T>& rx, Handler handler, BroadcastWaitService& service)
        : rx_(&rx),
          core_(BroadcastAccess::core(rx)),
          service_(&service),
          work_(asio::prefer(asio::get_associated_executor(handler, asio::system_executor()),
                             asio::execution::outstanding_work.tracked)),
          handler_(std::move(handler)) {}

    void start() {
        auto slot = asio::get_associated_cancellation_slot(*handler_);
        if (slot.is_connected()) slot.template emplace<Canceller>(this);
        service_->link(shared_from_this());
        enqueue();
    }

    void ready() override { post_completion(); }

    void abandon() override {
        if (core_) core_->withdraw(this);
        if (handler_) asio::get_associated_cancellation_slot(*handler_).clear();
        std::optional<Handler> handler;
        std::optional<WorkExecutor> work;
        {
            std::lock_guard lock(mu_);
            abandoned_ = true;
            if (handler_) handler.emplace(std::move(*handler_));
            if (work_) work.emplace(std::move(*work_));
            handler_.reset();
            work_.reset();
        }
        // Destroying the handler may destroy the receiver (it can live in the
        // awaiting coroutine's frame); nothing here touches it any more.
    }

  private:
    struct Canceller {
        explicit Canceller(BroadcastWaitOp* waiting) : op(waiting) {}
        BroadcastWaitOp* op;
        void operator()(asio::cancellation_type_t type) {
            if (type != asio::cancellation_type::none) op->cancel();
        }
    };

    void enqueue() {
        if (!core_ || !core_->wait(BroadcastAccess::position(*rx_), shared_from_this())) {
            post_completion();
        }
    }

    void cancel() {
        cancelled_.store(true, std::memory_order_release);
        // Still queued: nobody else will post the completion. Otherwise a wake-up
        // has posted it or is about to, and it will see the flag.
        if (core_ && core_->withdraw(this)) post_completion();
    }

    void post_completion() {
        std::lock_guard lock(mu_);
        if (abandoned_) return;
        asio::post(*work_, [self = std::static_pointer_cast<BroadcastWaitOp>(shared_from_this())] {
            self->complete();
        });
    }

    // Runs on the handler's executor.
    void complete() {
        if (!handler_) return;
        if (cancelled_.load(std::memory_order_acquire)) {
            finish(asio::error::operation_aborted);
            return;
        }
        if constexpr (std::is_same_v<Mode, BroadcastReceiveMode>) {
            Received<T> got = rx_->try_receive();
            if (got.status == ReceiveStatus::empty) {
                enqueue();
                return;
            }
            finish({}, std::move(got));
        } else {
            if (core_ && !core_->ready(BroadcastAccess::position(*rx_))) {
                enqueue();
                return;
            }
            finish({});
        }
    }

    void finish(std::error_code ec, Received<T> got = {}) {
        asio::get_associated_cancellation_slot(*handler_).clear();
        service_->unlink(this);
        Handler handler = std::move(*handler_);
        handler_.reset();
        // Held until the handler has run, so its context stays busy till then.
        [[maybe_unused]] std::optional<WorkExecutor> work = std::move(work_);
        work_.reset();
        if constexpr (std::is_same_v<Mode, BroadcastReceiveMode>) {
            std::move(handler)(ec, std::move(got));
        } else {
            std::move(handler)(ec);
        }
    }

    BroadcastReceiver<T>* rx_;
    std::shared_ptr<BroadcastCore> core_;
    BroadcastWaitService* service_;
    std::mutex mu_;  // guards abandoned_ against a concurrent wake-up
    bool abandoned_ = false;
    std::atomic<bool> cancelled_{false};
    std::optional<WorkExecutor> work_;
    std::optional<Handler> handler_;
};

template <typename T, typename Mode>
struct InitiateBroadcastWait {
    template <typename Handler>
    void operator()(Handler&& handler, BroadcastReceiver<T>* rx) const {
        using Op = BroadcastWaitOp<T, Mode, std::decay_t<Handler>>;
        auto executor = asio::get_associated_executor(handler, asio::system_executor());
        auto& service = asio::use_service<BroadcastWaitService>(
            asio::query(executor, asio::execution::context));
        auto op = std::allocate_shared<Op>(asio::recycling_allocator<Op>(), *rx,
                                           std::forward<Handler>(handler), service);
        op->start();
    }
};

}  // namespace detail

template <typename T, typename CompletionToken>
auto async_receive(BroadcastReceiver<T>& rx, CompletionToken&& token) {
    return asio::async_initiate<CompletionToken, void(std::error_code, Received<T>)>(
        detail::InitiateBroadcastWait<T, detail::BroadcastReceiveMode>{}, token, &rx);
}

template <typename T, typename CompletionToken>
auto async_wait(BroadcastReceiver<T>& rx, CompletionToken&& token) {
    return asio::async_initiate<CompletionToken, void(std::error_code)>(
        detail::InitiateBroadcastWait<T, detail::BroadcastWaitMode>{}, token, &rx);
}

}  // namespace support
