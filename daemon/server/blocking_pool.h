// The daemon's pool for blocking work: spawning terminals, layout commands,
// terminal messages, host discovery. Asynchronous tasks hand such work here so
// that the run-time's own threads never wait on processes, pseudo-terminals
// or the network.
//
//   Result<std::string> id = co_await server::run_blocking(
//       [terminals, options] { return terminals->spawn_at(options); });
//
// Threads are started on demand while every thread is busy, up to a limit,
// and end after a while without work. A job always runs to its end, even
// when the task that waits for it has gone; its result is then dropped.
#pragma once

#include <asio/awaitable.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/use_awaitable.hpp>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <type_traits>
#include <utility>

#include "daemon/protocol/error_reply.h"
#include "support/oneshot.h"
#include "support/result.h"

namespace server {

class BlockingPool {
  public:
    // A move-only piece of work.
    class Job {
      public:
        Job() = default;
        template <typename F>
        explicit Job(F body) : body_(std::make_unique<Body<F>>(std::move(body))) {}
        void operator()() { body_->run(); }
        explicit operator bool() const { return body_ != nullptr; }

      private:
        struct Base {
            virtual ~Base() = default;
            virtual void run() = 0;
        };
        template <typename F>
        struct Body final : Base {
            explicit Body(F f) : body(std::move(f)) {}
            void run() override { body(); }
            F body;
        };
        std::unique_ptr<Base> body_;
    };

    BlockingPool(std::size_t max_threads, std::chrono::milliseconds keep_alive);
    // Runs every job already queued to its end, then joins the threads.
    ~BlockingPool();
    BlockingPool(const BlockingPool&) = delete;
    BlockingPool& operator=(const BlockingPool&) = delete;

    // Queues the job; false (and the job dropped unrun) once the pool is
    // shutting down.
    bool submit(Job job);
    // Numbers jobs for the descriptions of failed ones, from 1.
    std::uint64_t next_task() { return ++tasks_; }

    // Threads alive now, busy or idle.
    std::size_t threads() const;

  private:
    void work(std::list<std::thread>::iterator self);
    void join_finished(std::unique_lock<std::mutex>& lock);

    const std::size_t max_threads_;
    const std::chrono::milliseconds keep_alive_;
    std::atomic<std::uint64_t> tasks_{0};

    mutable std::mutex mu_;
    std::condition_variable work_ready_;
    std::condition_variable thread_ended_;
    std::deque<Job> jobs_;             // guarded by mu_
    std::list<std::thread> threads_;   // guarded by mu_
    std::list<std::thread> finished_;  // guarded by mu_; ended, not yet joined
    std::size_t idle_ = 0;             // guarded by mu_
    bool stopping_ = false;            // guarded by mu_
};

// The daemon's one pool, started on first use and stopped at exit.
BlockingPool& blocking_pool();

namespace detail {

template <typename R>
struct BlockingResult {
    using type = Result<R>;
};
// A body that already returns a Result gives that Result; a job that did not
// finish fails it the same way.
template <typename R>
struct BlockingResult<Result<R>> {
    using type = Result<R>;
};

}  // namespace detail

template <typename F>
using BlockingResultOf = typename detail::BlockingResult<std::invoke_result_t<F&>>::type;

namespace detail {

template <typename Out>
asio::awaitable<Out> blocking_outcome(support::OneshotReceiver<Out> rx, std::uint64_t task) {
    auto [ec, taken] =
        co_await support::async_take(rx, asio::experimental::as_tuple(asio::use_awaitable));
    if (ec || !taken.has_value()) co_return Out(task_cancelled(task));
    co_return std::move(*taken.value);
}

}  // namespace detail

// Hands `body` to `pool` at once and returns the wait for its result. A body
// that throws, or a job the pool drops unrun, yields the failed task's
// description (server::task_panicked, server::task_cancelled).
template <typename F>
asio::awaitable<BlockingResultOf<F>> run_blocking(BlockingPool& pool, F body) {
    using Out = BlockingResultOf<F>;
    const std::uint64_t task = pool.next_task();
    auto slot = support::make_oneshot<Out>();
    pool.submit(
        BlockingPool::Job([task, body = std::move(body), tx = std::move(slot.first)]() mutable {
            try {
                if constexpr (std::is_void_v<std::invoke_result_t<F&>>) {
                    body();
                    tx.set(Out());
                } else {
                    tx.set(Out(body()));
                }
            } catch (const std::exception& e) {
                tx.set(Out(task_panicked(task, std::string_view(e.what()))));
            } catch (...) {
                tx.set(Out(task_panicked(task, std::nullopt)));
            }
        }));
    return detail::blocking_outcome<Out>(std::move(slot.second), task);
}

template <typename F>
asio::awaitable<BlockingResultOf<F>> run_blocking(F body) {
    return run_blocking(blocking_pool(), std::move(body));
}

}  // namespace server
