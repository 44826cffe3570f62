// A timer queue on a hand-driven clock: advance() moves the clock and runs
// the work that has come due, on the calling thread.
#pragma once

#include <map>
#include <mutex>

#include "tervix/core/threads/timer_queue.h"

namespace tervix::testing_support {

// Pending work sits in a map keyed by deadline and then id, so its first entry is the next to run
// and equal deadlines run in the order they were scheduled.
class ManualTimerQueue final : public TimerQueue {
  public:
    TimePoint now() const override {
        std::lock_guard lock(mutex_);
        return now_;
    }
    TimerId schedule(TimePoint deadline, Work work) override {
        std::lock_guard lock(mutex_);
        const TimerId id = nextId_++;
        pending_.emplace(std::pair{deadline, id}, std::move(work));
        return id;
    }
    void cancel(TimerId id) override {
        std::lock_guard lock(mutex_);
        // The id is the second half of the key, so this scans the whole map. An id that has
        // already run or was never issued removes nothing.
        std::erase_if(pending_, [&](const auto& entry) { return entry.first.second == id; });
    }
    void advance(std::chrono::duration<double> by) {
        {
            std::lock_guard lock(mutex_);
            now_ += std::chrono::duration_cast<Clock::duration>(by);
        }
        while (true) {
            Work work;
            {
                std::lock_guard lock(mutex_);
                if (pending_.empty() || pending_.begin()->first.first > now_) return;
                work = std::move(pending_.begin()->second);
                pending_.erase(pending_.begin());
            }
            // Runs with the mutex released, so the work may itself call schedule() or cancel().
            // Anything it adds that is already due runs in this same advance(), and now() already
            // shows the final time.
            work();
        }
    }
    std::size_t pendingCount() const {
        std::lock_guard lock(mutex_);
        return pending_.size();
    }

  private:
    mutable std::mutex mutex_;
    TimePoint now_{};
    TimerId nextId_ = 1;
    std::map<std::pair<TimePoint, TimerId>, Work> pending_;
};

}  // namespace tervix::testing_support
