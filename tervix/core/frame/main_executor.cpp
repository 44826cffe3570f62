/*
 * Holds posted jobs in a locked queue until the creating thread runs them, oldest first.
 */
#include "tervix/core/frame/main_executor.h"

#include <cstdio>
#include <cstdlib>

namespace tervix {

void ManualMainExecutor::post(std::function<void()> work) {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(work));
}

std::size_t ManualMainExecutor::runPending() {
    if (!isMainThread()) {
        std::fputs("ManualMainExecutor::runPending called off the main thread\n", stderr);
        std::abort();
    }
    std::size_t count = 0;
    {
        // Counting first bounds the batch: a job that posts another leaves it for the next call.
        std::lock_guard lock(mutex_);
        count = jobs_.size();
    }
    for (std::size_t i = 0; i < count; ++i) {
        std::function<void()> job;
        {
            // The lock is dropped before the job runs, so the job can call post() without
            // deadlocking.
            std::lock_guard lock(mutex_);
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        job();
    }
    return count;
}

std::size_t ManualMainExecutor::pendingCount() const {
    std::lock_guard lock(mutex_);
    return jobs_.size();
}

}  // namespace tervix
