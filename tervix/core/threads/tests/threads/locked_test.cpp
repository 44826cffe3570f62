/*
 * Exercises both holders. For the value holder, updates from several threads must all arrive and a
 * body's result must come out. For the callback holder, the cases are an empty one, one replaced
 * from inside its own callback, and one replaced while another thread is still running the old
 * callback; promises, not sleeps, fix that last interleaving.
 */
#include "tervix/core/threads/locked.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace tervix {
namespace {

TEST(Locked, ConcurrentUpdatesAreNotLost) {
    Locked<std::vector<int>> box;
    constexpr int kThreads = 4;
    constexpr int kEach = 2000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&box, t] {
            for (int i = 0; i < kEach; ++i)
                box.withLock([&](auto& v) { v.push_back(t); });
        });
    }
    for (auto& thread : threads)
        thread.join();
    const auto size = box.withLock([](const auto& v) { return v.size(); });
    // 4 threads with 2000 pushes each give 8000; unguarded push_back calls could lose elements or
    // corrupt the vector.
    EXPECT_EQ(size, std::size_t{kThreads * kEach});
}

TEST(Locked, BodyResultIsHandedOut) {
    Locked<std::string> box("ab");
    const std::string taken = box.withLock([](std::string& s) {
        s += "c";
        return std::exchange(s, "");
    });
    EXPECT_EQ(taken, "abc");
    // The const reference selects the const overload, which hands the body a const value.
    const Locked<std::string>& view = box;
    EXPECT_TRUE(view.withLock([](const std::string& s) { return s.empty(); }));
}

TEST(LockedVoidCallback, CallWithoutCallbackDoesNothing) {
    LockedVoidCallback holder;
    holder.call();
    EXPECT_FALSE(holder.current());

    int calls = 0;
    holder.replace([&] { ++calls; });
    holder.replace(nullptr);
    holder.call();
    EXPECT_EQ(calls, 0);
    EXPECT_FALSE(holder.current());
}

TEST(LockedVoidCallback, CallbackMayReplaceItselfAndTheNextCallRunsTheReplacement) {
    std::vector<std::string> log;
    LockedVoidCallback holder;
    holder.replace([&] {
        log.push_back("first");
        // replace takes the holder's non-recursive mutex, so this would deadlock if call kept it
        // locked while running the callback. The box held by call keeps this closure alive until
        // it returns.
        holder.replace([&] { log.push_back("second"); });
        log.push_back("first done");  // the replaced closure finishes its run
    });
    holder.call();
    holder.call();
    holder.call();
    EXPECT_EQ(log, (std::vector<std::string>{"first", "first done", "second", "second"}));
}

TEST(LockedVoidCallback, CurrentIsTheLastStoredWhileAnotherThreadIsInsideCall) {
    std::promise<void> entered;
    std::promise<void> release;
    auto released = release.get_future().share();
    std::atomic<int> firstRuns{0};
    std::atomic<int> secondRuns{0};

    LockedVoidCallback holder([&] {
        ++firstRuns;
        entered.set_value();
        released.wait();
    });
    std::thread caller([&] { holder.call(); });
    // From here the first callback is known to be running, and it stays blocked until release is
    // set.
    entered.get_future().wait();

    holder.replace([&] { ++secondRuns; });
    auto now = holder.current();
    ASSERT_TRUE(now);
    now();
    EXPECT_EQ(secondRuns, 1);
    EXPECT_EQ(firstRuns, 1);

    release.set_value();
    caller.join();
    // Only the replacement may run now, taking secondRuns from 1 to 2.
    holder.call();
    EXPECT_EQ(firstRuns, 1);
    EXPECT_EQ(secondRuns, 2);
}

}  // namespace
}  // namespace tervix
