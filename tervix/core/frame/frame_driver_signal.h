// The mailbox between whatever wants a frame (the feeding thread, the view,
// a tick source on another thread) and the main thread's frame driver. Any
// number of publishes before the main thread runs reach it as one delivery.
//
// Lock: one leaf lock around the state; never held while the sink runs or
// while work is posted.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "tervix/core/frame/main_executor.h"
#include "tervix/core/threads/locked.h"

namespace tervix {

class FrameDriverSignal {
  public:
    using Events = std::uint8_t;
    static constexpr Events frameRequested = 1;
    // Tick now, without waiting for the tick source.
    static constexpr Events immediateTick = 2;
    // Published by a tick source that runs off the main thread.
    static constexpr Events tickSourceTick = 4;
    static constexpr Events shutdown = 8;
    // Output is about to be parsed: the clock runs while a long batch
    // parses, but nothing is drawn early. A frame drawn now would show the
    // screen from before the output and, by the immediate-tick spacing, hold
    // the frame that shows it (a typed key's echo) back to the next tick.
    static constexpr Events outputStarting = 16;

    using Sink = std::function<void()>;

    explicit FrameDriverSignal(std::shared_ptr<MainExecutor> executor);
    FrameDriverSignal(const FrameDriverSignal&) = delete;
    FrameDriverSignal& operator=(const FrameDriverSignal&) = delete;

    // Once; a second call stops the program. Events published before it are
    // delivered as soon as it is configured.
    void configure(Sink sink);
    // Any thread. Dropped once a shutdown was requested.
    void publish(Events events);
    // Any thread. Pending events are replaced by exactly `shutdown`; a
    // second request does nothing.
    void requestShutdown();

    // Main thread: the pending events, cleared together with the
    // delivery-scheduled mark.
    Events take();
    // Main thread, after a shutdown: forgets everything and the sink, so
    // nothing is delivered any more.
    void close();

    bool shutdownRequested() const;

  private:
    struct State {
        Events pending = 0;
        bool deliveryScheduled = false;
        bool shutdownRequested = false;
        bool sinkConfigured = false;
        Sink sink;
    };
    using SharedState = Locked<State>;

    void scheduleDelivery();

    std::shared_ptr<MainExecutor> executor_;
    // Shared with the posted deliveries, which may outlive the signal.
    std::shared_ptr<SharedState> state_;
};

}  // namespace tervix
