// What paces a frame driver: something that ticks about once per display
// refresh while started. The view supplies a timer at the screen's refresh
// rate; tests use ManualTickSource and tick it by hand. Every call runs on
// the main thread, and so must the tick callback.
#pragma once

#include <cstdint>
#include <functional>

namespace tervix {

class FrameTickSource {
  public:
    using Tick = std::function<void()>;

    virtual ~FrameTickSource() = default;
    // Installed by the driver before the first start.
    virtual void setTick(Tick tick) = 0;
    virtual void start() = 0;
    // Starts with the first tick after `delayNs` instead of a whole refresh
    // interval (a frame due sooner than that); the ticks after it come once
    // per refresh. A source without such a clock starts as start() does.
    virtual void startAfter(std::uint64_t delayNs) {
        (void)delayNs;
        start();
    }
    virtual void pause() = 0;
    // Stops for good; the tick is never called again.
    virtual void invalidate() = 0;
};

// Ticks only when told. Start and pause are counted when they change the
// running flag; tick() does nothing while paused, like a paused display.
class ManualTickSource final : public FrameTickSource {
  public:
    void setTick(Tick tick) override { tick_ = std::move(tick); }
    void start() override;
    void startAfter(std::uint64_t delayNs) override;
    void pause() override;
    void invalidate() override;
    // One refresh; returns whether it reached the driver.
    bool tick();
    // The delay of the first tick the last start asked for (0: start()).
    std::uint64_t firstTickDelayNs() const { return firstTickDelayNs_; }

    bool isRunning() const { return running_; }
    int startCount() const { return startCount_; }
    int stopCount() const { return stopCount_; }

  private:
    Tick tick_;
    bool running_ = false;
    bool invalidated_ = false;
    int startCount_ = 0;
    int stopCount_ = 0;
    std::uint64_t firstTickDelayNs_ = 0;
};

}  // namespace tervix
