// The pool for blocking work: results come back to the awaiting task, a
// failing job is described rather than lost, enough threads run side by side,
// and no job is dropped because its waiter or the pool went away.
#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "daemon/server/blocking_pool.h"

namespace {

using namespace std::chrono_literals;

// Awaits `task` into `out`.
template <typename T>
asio::awaitable<void> into(asio::awaitable<T> task, std::optional<T>& out) {
    out.emplace(co_await std::move(task));
}

// Runs `task` on a fresh context until it is done.
template <typename T>
T run(asio::awaitable<T> task) {
    asio::io_context io;
    std::optional<T> out;
    asio::co_spawn(io, into(std::move(task), out), asio::detached);
    io.run();
    return std::move(*out);
}

TEST(BlockingPool, ResultsAndFailuresComeBackToTheWaiter) {
    server::BlockingPool pool(4, 1s);
    auto value = run(server::run_blocking(pool, [] { return std::string("done"); }));
    ASSERT_TRUE(value.ok());
    EXPECT_EQ(*value, "done");

    // A body that already returns a Result gives it unchanged.
    auto failed = run(server::run_blocking(pool, []() -> Result<int> { return fail("no"); }));
    EXPECT_EQ(failed.message(), "no");

    auto thrown =
        run(server::run_blocking(pool, []() -> int { throw std::runtime_error("boom"); }));
    ASSERT_FALSE(thrown.ok());
    EXPECT_TRUE(thrown.message().starts_with("task ")) << thrown.message();
    EXPECT_TRUE(thrown.message().ends_with(" panicked with message \"boom\"")) << thrown.message();

    auto unknown = run(server::run_blocking(pool, [] { throw 7; }));
    EXPECT_TRUE(unknown.message().ends_with(" panicked")) << unknown.message();
}

TEST(BlockingPool, JobsThatWaitForEachOtherAllRun) {
    constexpr int kJobs = 12;
    server::BlockingPool pool(kJobs, 1s);
    std::mutex mu;
    std::condition_variable all_in;
    int arrived = 0;
    asio::io_context io;
    std::vector<std::optional<Result<bool>>> together(kJobs);
    for (int i = 0; i < kJobs; ++i) {
        auto job = [&] {
            std::unique_lock lock(mu);
            ++arrived;
            all_in.notify_all();
            return all_in.wait_for(lock, 10s, [&] { return arrived == kJobs; });
        };
        asio::co_spawn(io, into(server::run_blocking(pool, job), together[i]), asio::detached);
    }
    io.run();
    for (const auto& met : together) {
        ASSERT_TRUE(met && met->ok());
        EXPECT_TRUE(**met);
    }
}

TEST(BlockingPool, AJobRunsToItsEndWhenItsWaiterIsGone) {
    server::BlockingPool pool(2, 1s);
    std::atomic<bool> finished{false};
    std::mutex mu;
    std::condition_variable release;
    bool go = false;
    {
        asio::io_context io;
        std::optional<Result<int>> never;
        auto job = [&] {
            std::unique_lock lock(mu);
            release.wait(lock, [&] { return go; });
            finished = true;
            return 1;
        };
        asio::co_spawn(io, into(server::run_blocking(pool, job), never), asio::detached);
        io.poll();
        EXPECT_FALSE(never);
    }  // the context and the waiting task are gone
    {
        std::lock_guard lock(mu);
        go = true;
    }
    release.notify_all();
    while (!finished)
        std::this_thread::sleep_for(1ms);
}

TEST(BlockingPool, QueuedJobsRunBeforeThePoolStops) {
    std::atomic<int> ran{0};
    {
        server::BlockingPool pool(1, 10ms);
        for (int i = 0; i < 20; ++i)
            EXPECT_TRUE(pool.submit(server::BlockingPool::Job([&] {
                std::this_thread::sleep_for(1ms);
                ++ran;
            })));
    }
    EXPECT_EQ(ran.load(), 20);
}

}  // namespace
