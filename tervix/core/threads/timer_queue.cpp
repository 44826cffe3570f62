/*
 * Runs scheduled work on one worker thread once its deadline has come. Two maps under one mutex
 * mirror each other: one, ordered by deadline and then id, yields the next timer, and the other
 * finds the deadline of an id so that cancel can build the full key. Each schedule wakes the
 * worker to look at the earliest entry again. Timers still pending at destruction are dropped
 * without running.
 */
#include "tervix/core/threads/timer_queue.h"

#include "tervix/core/threads/thread_tag.h"

namespace tervix {

const std::shared_ptr<TimerQueue>& IOTimerQueue::shared() {
    static const std::shared_ptr<TimerQueue> queue = std::make_shared<IOTimerQueue>();
    return queue;
}

IOTimerQueue::~IOTimerQueue() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (worker_.joinable()) worker_.join();
}

TimerQueue::TimerId IOTimerQueue::schedule(TimePoint deadline, Work work) {
    std::lock_guard lock(mutex_);
    const TimerId id = nextId_++;
    pending_.emplace(std::pair{deadline, id}, std::move(work));
    deadlines_.emplace(id, deadline);
    if (!worker_.joinable()) worker_ = std::thread([this] { run(); });
    wake_.notify_all();
    return id;
}

void IOTimerQueue::cancel(TimerId id) {
    std::lock_guard lock(mutex_);
    const auto found = deadlines_.find(id);
    if (found == deadlines_.end()) return;
    pending_.erase(std::pair{found->second, id});
    deadlines_.erase(found);
}

void IOTimerQueue::run() {
    setCurrentThreadTag("tervix-io-timers");
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        if (pending_.empty()) {
            wake_.wait(lock);
            continue;
        }
        const auto first = pending_.begin();
        // A copy: the entry may be cancelled and erased while this waits.
        const TimePoint deadline = first->first.first;
        if (Clock::now() < deadline) {
            wake_.wait_until(lock, deadline);
            // Start over instead of running the entry: during the wait it may have been cancelled
            // or an earlier one added.
            continue;
        }
        Work work = std::move(first->second);
        // Both entries go before the unlock, so a later cancel finds nothing. This map comes first
        // because its key is read through the iterator erased next.
        deadlines_.erase(first->first.second);
        pending_.erase(first);
        lock.unlock();
        work();
        lock.lock();
    }
}

}  // namespace tervix
