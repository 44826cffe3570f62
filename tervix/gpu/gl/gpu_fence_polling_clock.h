// The clock of a GPU renderer's frame slot. Frames complete when the fence
// poller, on the main thread, sees their fences pass; a main-thread wait for
// the slot (the render owner's, before it replaces or removes a renderer)
// would otherwise block the very polls that free it, and always time out
// with a frame in flight. Waiting on the main thread therefore polls the
// fences between short waits; elsewhere it is a plain wait.
#pragma once

#include <memory>

#include "tervix/core/frame/frame_clock.h"
#include "tervix/gpu/gl/gpu_fence_poller.h"

namespace tervix {

class GpuFencePollingClock final : public FrameClock {
  public:
    explicit GpuFencePollingClock(std::shared_ptr<GpuFencePoller> poller)
        : poller_(std::move(poller)) {}

    TimePoint now() const override { return steady_.now(); }
    bool waitUntil(TimePoint deadline, const std::function<bool()>& ready) override;
    void wake() override { steady_.wake(); }

  private:
    std::shared_ptr<GpuFencePoller> poller_;
    SteadyFrameClock steady_;
};

}  // namespace tervix
