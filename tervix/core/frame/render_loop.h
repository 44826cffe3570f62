// A render thread for one view whose GPU surface wants its frames drawn off
// the main thread: it sleeps until signalled, then runs its callback once
// under the frame lock. Signals that arrive while a frame is pending are
// folded into it; one that arrives during a frame gives exactly one more.
//
// Locks: the frame lock (held for each frame) before the control lock (a
// leaf); nothing takes the frame lock while holding the control lock.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "tervix/core/threads/locked.h"

namespace tervix {

struct RenderLoopCounters {
    // Calls of signal().
    int signalCalls = 0;
    int frames = 0;
    int coalesced = 0;
    friend bool operator==(const RenderLoopCounters&, const RenderLoopCounters&) = default;
};

class RenderLoop {
  public:
    explicit RenderLoop(std::function<void()> onRender);
    // Invalidates.
    ~RenderLoop();
    RenderLoop(const RenderLoop&) = delete;
    RenderLoop& operator=(const RenderLoop&) = delete;

    // Starts the thread "tervix-render" once; nothing after invalidate().
    void start();
    // Any thread: asks for one frame.
    void signal();
    // Any thread, the render thread too: stops for good. Off the render
    // thread it returns only after a frame in progress has finished.
    void invalidate();

    // A thread was started and the loop is not stopped.
    bool isRunning() const;
    RenderLoopCounters counters() const;
    void resetCounters();
    // Held by work that must not overlap a frame.
    std::mutex& frameLock();

  private:
    struct ControlState {
        bool pending = false;
        bool stopped = false;
        std::optional<std::thread::id> thread;
        RenderLoopCounters counters;
    };
    // Shared with the thread, which may outlive the loop object by a moment.
    struct Shared {
        std::function<void()> onRender;
        std::mutex frameLock;
        std::mutex wakeMutex;
        std::condition_variable wake;
        int wakeCount = 0;
        Locked<ControlState> control;

        void post();
        void waitForWake();
    };

    static void run(const std::shared_ptr<Shared>& shared);

    std::shared_ptr<Shared> shared_;
};

}  // namespace tervix
