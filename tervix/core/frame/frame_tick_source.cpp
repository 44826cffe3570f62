#include "tervix/core/frame/frame_tick_source.h"

namespace tervix {

void ManualTickSource::start() { startAfter(0); }

void ManualTickSource::startAfter(std::uint64_t delayNs) {
    if (running_ || invalidated_) return;
    running_ = true;
    firstTickDelayNs_ = delayNs;
    ++startCount_;
}

void ManualTickSource::pause() {
    if (!running_) return;
    running_ = false;
    ++stopCount_;
}

void ManualTickSource::invalidate() {
    pause();
    invalidated_ = true;
    tick_ = nullptr;
}

bool ManualTickSource::tick() {
    if (!running_ || !tick_) return false;
    // A copy: the tick may shut the driver down, which drops ours.
    const Tick tick = tick_;
    tick();
    return true;
}

}  // namespace tervix
