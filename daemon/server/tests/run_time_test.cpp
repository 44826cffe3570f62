// The run-time deals connections out to its loops in turn, each loop runs on
// a thread of its own, and stopping ends every thread even with work queued.
#include <gtest/gtest.h>

#include <asio/post.hpp>
#include <functional>
#include <latch>
#include <map>
#include <mutex>
#include <thread>

#include "daemon/server/run_time.h"

namespace {

TEST(RunTime, DealsLoopsInTurnEachOnItsOwnThread) {
    startup::RunTime runtime(3);
    ASSERT_EQ(runtime.size(), 3u);
    runtime.start();
    std::mutex lock;
    std::map<std::thread::id, int> handlers_by_thread;
    std::latch done(9);
    for (int i = 0; i < 9; ++i) {
        asio::post(runtime.next(), [&] {
            {
                std::lock_guard guard(lock);
                ++handlers_by_thread[std::this_thread::get_id()];
            }
            done.count_down();
        });
    }
    done.wait();
    runtime.stop();
    ASSERT_EQ(handlers_by_thread.size(), 3u);
    for (const auto& [thread, handlers] : handlers_by_thread) {
        EXPECT_NE(thread, std::this_thread::get_id());
        EXPECT_EQ(handlers, 3);
    }
}

TEST(RunTime, MainIsTheFirstLoopAndStopEndsBusyLoops) {
    startup::RunTime runtime(2);
    runtime.start();
    std::latch started(1);
    std::thread::id main_thread, first_thread;
    asio::post(runtime.main(), [&] { main_thread = std::this_thread::get_id(); });
    asio::post(runtime.next(), [&] {
        first_thread = std::this_thread::get_id();
        started.count_down();
    });
    started.wait();
    // A loop that keeps posting work to itself still stops.
    std::function<void()> again;
    again = [&] { asio::post(runtime.next(), again); };
    asio::post(runtime.next(), again);
    runtime.stop();
    EXPECT_EQ(main_thread, first_thread);
}

}  // namespace
