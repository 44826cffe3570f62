/*
 * Deals work out over a fixed set of event loops by a shared counter, and ends them by dropping
 * their guards, stopping them and joining their threads.
 */
#include "daemon/server/run_time.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>

namespace startup {

RunTime::RunTime(unsigned loops) {
    if (loops == 0) loops = std::max(1u, std::thread::hardware_concurrency());
    for (unsigned i = 0; i < loops; ++i) {
        contexts_.emplace_back();
        // Without its guard, a loop with nothing to do yet would return from run() and its thread
        // would end.
        work_.push_back(asio::make_work_guard(contexts_.back()));
    }
}

RunTime::~RunTime() {
    stop();
}

asio::any_io_executor RunTime::next() {
    const unsigned turn = turn_.fetch_add(1, std::memory_order_relaxed);
    // With 4 loops, turns 0 to 5 give loops 0, 1, 2, 3, 0, 1.
    return contexts_[turn % contexts_.size()].get_executor();
}

void RunTime::start() {
    for (auto& context : contexts_) {
        threads_.emplace_back([&context] {
            try {
                context.run();
            } catch (const std::exception& e) {
                std::fprintf(stderr, "orvane-daemon run-time thread failed: %s\n", e.what());
                std::fflush(stderr);
                std::_Exit(1);
            }
        });
    }
}

void RunTime::stop() {
    work_.clear();
    for (auto& context : contexts_)
        context.stop();
    for (auto& thread : threads_) {
        if (thread.joinable()) thread.join();
    }
    // Emptied so that the destructor's stop() after an explicit one finds nothing to join.
    threads_.clear();
}

}  // namespace startup
