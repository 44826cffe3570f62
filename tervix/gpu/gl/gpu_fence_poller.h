// Completion of GPU frames by fences polled without waiting: while a fence
// is outstanding a main-thread timer asks it every millisecond whether the
// GPU has passed it, and runs its completion once it has. Nothing runs
// while no frame is in flight.
//
// Any thread may watch; polling and completions run on the main thread,
// between the hooks that make a context current for the fences to be asked.
#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "tervix/core/threads/locked.h"

namespace tervix {

class GpuFence {
  public:
    virtual ~GpuFence() = default;
    // Never waits.
    virtual bool signaled() = 0;
};

class GpuFencePoller {
  public:
    struct Hooks {
        // False: nothing can be asked now; the poll is retried later.
        std::function<bool()> begin;
        std::function<void()> end;
    };

    explicit GpuFencePoller(Hooks hooks = {},
                            std::chrono::milliseconds interval = std::chrono::milliseconds(1));
    ~GpuFencePoller();
    GpuFencePoller(const GpuFencePoller&) = delete;
    GpuFencePoller& operator=(const GpuFencePoller&) = delete;

    // Any thread. Completions run in the order their fences were watched.
    void watch(std::unique_ptr<GpuFence> fence, std::function<void()> onComplete);
    // Main thread: completes what the GPU has finished.
    void poll();
    std::size_t pendingCount() const;
    bool isPolling() const { return timer_->isActive(); }

  private:
    struct Watched {
        std::unique_ptr<GpuFence> fence;
        std::function<void()> onComplete;
    };

    Hooks hooks_;
    QTimer* timer_;
    Locked<std::vector<Watched>> pending_;
};

}  // namespace tervix
