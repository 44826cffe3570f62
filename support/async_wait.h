// Awaiting a synchronisation primitive (bounded queue, one-shot slot,
// broadcast receiver) from Asio: the machinery they share.
//
// A source (the queue's receiving end, its sending end, a slot, a broadcast
// receiver) is asked to `attempt` its operation only on the waiting handler's
// executor, at the moment the handler is about to run. Until then nothing is
// taken or given, so a wait that is cancelled through its handler's
// cancellation slot (as the awaitable operators cancel a losing branch)
// completes with operation_aborted and has taken nothing; a wait whose
// execution context is destroyed is withdrawn and its handler destroyed unrun.
// Completion is always posted: never inside the call that starts the wait, nor
// inside another thread's send or close.
//
// async_wait_any waits on several sources at once with one operation and one
// completion, for a loop that serves whichever is ready and then polls them
// all; it takes nothing, so it needs no race between waits that each might.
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
#include <cassert>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <tuple>
#include <type_traits>
#include <utility>

namespace support::detail {

// Something waiting for a source to become ready; `ready` is called once per
// queueing, outside the source's lock.
class Waiter {
  public:
    virtual ~Waiter() = default;
    virtual void ready() = 0;

  private:
    friend class WaitList;
    std::shared_ptr<Waiter> next_;
    bool queued_ = false;
};

// The waiters of one source. Every member but `wake` is called under the
// source's lock; `wake` runs the list taken by `take_all` after it is released.
class WaitList {
  public:
    void push(std::shared_ptr<Waiter> waiter) {
        assert(!waiter->queued_);
        waiter->queued_ = true;
        waiter->next_ = std::move(head_);
        head_ = std::move(waiter);
    }

    // False when the waiter was not queued (already woken, or never queued).
    // The removed waiter is handed back so the caller frees it after its lock.
    bool remove(Waiter* waiter, std::shared_ptr<Waiter>& removed) {
        if (!waiter->queued_) return false;
        std::shared_ptr<Waiter>* link = &head_;
        while (link->get() != waiter) {
            assert(*link);
            link = &(*link)->next_;
        }
        removed = std::move(*link);
        *link = std::move(removed->next_);
        removed->queued_ = false;
        return true;
    }

    std::shared_ptr<Waiter> take_all() {
        for (Waiter* w = head_.get(); w; w = w->next_.get())
            w->queued_ = false;
        return std::move(head_);
    }

    static void wake(std::shared_ptr<Waiter> list) {
        while (list) {
            std::shared_ptr<Waiter> w = std::move(list);
            list = std::move(w->next_);
            w->ready();
        }
    }

  private:
    std::shared_ptr<Waiter> head_;
};

// A pending wait as its execution context sees it.
class AsyncWait {
  public:
    virtual ~AsyncWait() = default;
    virtual void abandon() = 0;

  private:
    friend class AsyncWaitService;
    std::shared_ptr<AsyncWait> service_next_;
    AsyncWait* service_prev_ = nullptr;
    bool linked_ = false;
};

// Keeps the pending waits of one execution context, so that destroying the
// context withdraws them from their sources and destroys their handlers
// instead of leaving a source to post into a dead context.
class AsyncWaitService final : public asio::execution_context::service {
  public:
    inline static asio::execution_context::id id;

    explicit AsyncWaitService(asio::execution_context& context)
        : asio::execution_context::service(context) {}

    void link(std::shared_ptr<AsyncWait> wait) {
        std::lock_guard lock(mu_);
        AsyncWait* raw = wait.get();
        raw->linked_ = true;
        raw->service_prev_ = nullptr;
        raw->service_next_ = std::move(head_);
        if (raw->service_next_) raw->service_next_->service_prev_ = raw;
        head_ = std::move(wait);
    }

    void unlink(AsyncWait* wait) {
        std::shared_ptr<AsyncWait> removed;  // released after the lock
        std::lock_guard lock(mu_);
        if (!wait->linked_) return;
        wait->linked_ = false;
        std::shared_ptr<AsyncWait>& link =
            wait->service_prev_ ? wait->service_prev_->service_next_ : head_;
        removed = std::move(link);
        link = std::move(wait->service_next_);
        if (link) link->service_prev_ = wait->service_prev_;
        wait->service_prev_ = nullptr;
    }

  private:
    void shutdown() override {
        std::shared_ptr<AsyncWait> waits;
        {
            std::lock_guard lock(mu_);
            waits = std::move(head_);
            for (AsyncWait* w = waits.get(); w; w = w->service_next_.get())
                w->linked_ = false;
        }
        while (waits) {
            std::shared_ptr<AsyncWait> wait = std::move(waits);
            waits = std::move(wait->service_next_);
            wait->service_prev_ = nullptr;
            wait->abandon();
        }
    }

    std::mutex mu_;
    std::shared_ptr<AsyncWait> head_;
};

// The waiter type a source queues: its own `Waiter` when it names one.
template <typename Source, typename = void>
struct SourceWaiter {
    using type = Waiter;
};
template <typename Source>
struct SourceWaiter<Source, std::void_t<typename Source::Waiter>> {
    using type = typename Source::Waiter;
};

template <typename Value>
struct WaitSignature {
    using type = void(std::error_code, Value);
};
template <>
struct WaitSignature<void> {
    using type = void(std::error_code);
};

// What every wait does with its handler, whatever it waits on: connecting
// the handler's cancellation slot, registering with the execution context,
// posting the completion unless the context has abandoned the wait, and
// finishing on the handler's executor. `Derived` supplies `disarm_all`
// (withdraw from its sources), `cancel` (on a cancellation request, from the
// handler's executor) and `complete` (the posted completion), and derives
// from std::enable_shared_from_this<Derived>.
template <typename Derived, typename Handler>
class AsyncWaitBase : public AsyncWait {
    using Executor = asio::associated_executor_t<Handler, asio::system_executor>;
    using WorkExecutor = std::decay_t<decltype(asio::prefer(
        std::declval<const Executor&>(), asio::execution::outstanding_work.tracked))>;

  public:
    void abandon() override {
        derived().disarm_all();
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
        // Destroying the handler may destroy what a source refers to (a
        // receiver can live in the awaiting coroutine's frame); nothing here
        // touches the sources any more.
    }

  protected:
    AsyncWaitBase(Handler handler, AsyncWaitService& service)
        : service_(&service),
          work_(asio::prefer(asio::get_associated_executor(handler, asio::system_executor()),
                             asio::execution::outstanding_work.tracked)),
          handler_(std::move(handler)) {}

    // Before the sources are armed.
    void begin() {
        auto slot = asio::get_associated_cancellation_slot(*handler_);
        if (slot.is_connected()) slot.template emplace<Canceller>(&derived());
        service_->link(derived().shared_from_this());
    }

    void post_completion() {
        std::lock_guard lock(mu_);
        if (abandoned_) return;
        asio::post(*work_, [self = derived().shared_from_this()] { self->complete(); });
    }

    // Still waiting: neither finished nor abandoned.
    bool pending() const { return handler_.has_value(); }

    // Runs the handler on its executor, once.
    template <typename... Result>
    void finish(std::error_code ec, Result&&... result) {
        asio::get_associated_cancellation_slot(*handler_).clear();
        service_->unlink(this);
        Handler handler = std::move(*handler_);
        handler_.reset();
        // Held until the handler has run, so its context stays busy till then.
        [[maybe_unused]] std::optional<WorkExecutor> work = std::move(work_);
        work_.reset();
        std::move(handler)(ec, std::forward<Result>(result)...);
    }

  private:
    struct Canceller {
        explicit Canceller(Derived* waiting) : op(waiting) {}
        Derived* op;
        void operator()(asio::cancellation_type_t type) {
            if (type != asio::cancellation_type::none) op->cancel();
        }
    };

    Derived& derived() { return static_cast<Derived&>(*this); }

    AsyncWaitService* service_;
    std::mutex mu_;  // guards abandoned_ against a concurrent wake-up
    bool abandoned_ = false;
    std::optional<WorkExecutor> work_;
    std::optional<Handler> handler_;
};

// Source requirements:
//   using Value = ...;                          the handler's second argument; void: none
//   using Waiter = ...;                         optional: what the source queues (default Waiter)
//   bool arm(std::shared_ptr<Waiter>);          queue the waiter unless ready; false when ready
//   bool disarm(Waiter*);                       withdraw; true when it was still queued
//   std::optional<Value> attempt();             the operation itself; none: not ready after all
//                                               (with Value void: bool, false: not ready)
//   Value aborted();                            the value given with operation_aborted
//                                               (not with Value void)
template <typename Source, typename Handler>
class AsyncWaitOp final : public SourceWaiter<Source>::type,
                          public AsyncWaitBase<AsyncWaitOp<Source, Handler>, Handler>,
                          public std::enable_shared_from_this<AsyncWaitOp<Source, Handler>> {
    using Base = AsyncWaitBase<AsyncWaitOp, Handler>;
    friend Base;
    using Value = typename Source::Value;

  public:
    template <typename... Args>
    AsyncWaitOp(Handler handler, AsyncWaitService& service, Args&&... args)
        : Base(std::move(handler), service), source_{std::forward<Args>(args)...} {}

    void start() {
        this->begin();
        enqueue();
    }

    void ready() override { this->post_completion(); }

  private:
    void disarm_all() { source_.disarm(this); }

    void enqueue() {
        if (!source_.arm(this->shared_from_this())) this->post_completion();
    }

    void cancel() {
        cancelled_.store(true, std::memory_order_release);
        // Still queued: nobody else will post the completion. Otherwise a wake-up
        // has posted it or is about to, and it will see the flag.
        if (source_.disarm(this)) this->post_completion();
    }

    // Runs on the handler's executor.
    void complete() {
        if (!this->pending()) return;
        if constexpr (std::is_void_v<Value>) {
            if (cancelled_.load(std::memory_order_acquire)) {
                this->finish(asio::error::operation_aborted);
                return;
            }
            if (!source_.attempt()) {
                enqueue();
                return;
            }
            this->finish({});
        } else {
            if (cancelled_.load(std::memory_order_acquire)) {
                this->finish(asio::error::operation_aborted, source_.aborted());
                return;
            }
            std::optional<Value> got = source_.attempt();
            if (!got) {
                enqueue();
                return;
            }
            this->finish({}, std::move(*got));
        }
    }

    Source source_;
    std::atomic<bool> cancelled_{false};
};

template <typename Source>
struct InitiateAsyncWait {
    template <typename Handler, typename... Args>
    void operator()(Handler&& handler, Args&&... args) const {
        using Op = AsyncWaitOp<Source, std::decay_t<Handler>>;
        auto executor = asio::get_associated_executor(handler, asio::system_executor());
        auto& service =
            asio::use_service<AsyncWaitService>(asio::query(executor, asio::execution::context));
        auto op = std::allocate_shared<Op>(asio::recycling_allocator<Op>(),
                                           std::forward<Handler>(handler), service,
                                           std::forward<Args>(args)...);
        op->start();
    }
};

// Waits on a `Source` built from `args` when the operation is initiated.
template <typename Source, typename CompletionToken, typename... Args>
auto async_wait_for(CompletionToken&& token, Args&&... args) {
    return asio::async_initiate<CompletionToken,
                                typename WaitSignature<typename Source::Value>::type>(
        InitiateAsyncWait<Source>{}, token, std::forward<Args>(args)...);
}

// Waits until any of `Sources` is ready, taking nothing: each source queues a
// link of this one operation, the first wake-up posts the completion, and the
// completion withdraws the links still queued. A wake-up may find the source
// already drained by its owner; the caller polls and waits again.
template <typename Handler, typename... Sources>
class AsyncWaitAnyOp final
    : public AsyncWaitBase<AsyncWaitAnyOp<Handler, Sources...>, Handler>,
      public std::enable_shared_from_this<AsyncWaitAnyOp<Handler, Sources...>> {
    using Base = AsyncWaitBase<AsyncWaitAnyOp, Handler>;
    friend Base;

    template <typename Source>
    struct Link final : SourceWaiter<Source>::type {
        AsyncWaitAnyOp* op = nullptr;
        void ready() override { op->post_once(); }
    };

  public:
    AsyncWaitAnyOp(Handler handler, AsyncWaitService& service, Sources... sources)
        : Base(std::move(handler), service), sources_(std::move(sources)...) {}

    void start() {
        this->begin();
        arm(std::index_sequence_for<Sources...>{});
    }

  private:
    template <std::size_t... I>
    void arm(std::index_sequence<I...>) {
        // Stops at the first source that is ready already.
        (void)(arm_one<I>() && ...);
    }
    template <std::size_t I>
    bool arm_one() {
        using Source = std::tuple_element_t<I, std::tuple<Sources...>>;
        using W = typename SourceWaiter<Source>::type;
        auto& link = std::get<I>(links_);
        link.op = this;
        // The link lives in this operation and keeps it alive while queued.
        if (std::get<I>(sources_).arm(std::shared_ptr<W>(this->shared_from_this(), &link)))
            return true;
        post_once();
        return false;
    }

    void disarm_all() { disarm(std::index_sequence_for<Sources...>{}); }
    template <std::size_t... I>
    void disarm(std::index_sequence<I...>) {
        (std::get<I>(sources_).disarm(&std::get<I>(links_)), ...);
    }

    void cancel() {
        cancelled_.store(true, std::memory_order_release);
        post_once();
    }

    void post_once() {
        if (posted_.exchange(true, std::memory_order_acq_rel)) return;
        this->post_completion();
    }

    // Runs on the handler's executor.
    void complete() {
        if (!this->pending()) return;
        disarm_all();
        const bool cancelled = cancelled_.load(std::memory_order_acquire);
        this->finish(cancelled ? std::error_code(asio::error::operation_aborted)
                               : std::error_code());
    }

    std::tuple<Sources...> sources_;
    std::tuple<Link<Sources>...> links_;
    std::atomic<bool> posted_{false};
    std::atomic<bool> cancelled_{false};
};

struct InitiateAsyncWaitAny {
    template <typename Handler, typename... Sources>
    void operator()(Handler&& handler, Sources&&... sources) const {
        using Op = AsyncWaitAnyOp<std::decay_t<Handler>, std::decay_t<Sources>...>;
        auto executor = asio::get_associated_executor(handler, asio::system_executor());
        auto& service =
            asio::use_service<AsyncWaitService>(asio::query(executor, asio::execution::context));
        auto op = std::allocate_shared<Op>(asio::recycling_allocator<Op>(),
                                           std::forward<Handler>(handler), service,
                                           std::forward<Sources>(sources)...);
        op->start();
    }
};

}  // namespace support::detail

namespace support {

// Completes with (error_code) once any of the sources is ready (a queue
// holding an item or closed, a broadcast receiver with something to take);
// operation_aborted when cancelled. Takes nothing. The sources come from
// `readiness` of each receiver, which must outlive the wait and not be
// awaited otherwise meanwhile.
template <typename CompletionToken, typename... Sources>
auto async_wait_any(CompletionToken&& token, Sources... sources) {
    static_assert(sizeof...(Sources) > 0);
    return asio::async_initiate<CompletionToken, void(std::error_code)>(
        detail::InitiateAsyncWaitAny{}, token, std::move(sources)...);
}

}  // namespace support
