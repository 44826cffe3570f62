// The frame clock of one terminal view (main thread only). It consumes the
// deliveries of its FrameDriverSignal and runs a tick source only while a
// frame waits: a request is drawn at once, without waiting for a tick,
// whenever the last frame is at least 16 ms old (an echo of a typed key
// shows as soon as it arrives); a sooner one starts the source so that its
// tick comes when the last frame is 16 ms old, and streaming output gets at
// most about one frame per refresh. Output about to be parsed starts the
// source too: its tick, a refresh later, draws what a long parse has done,
// unless the request after the parse came first. A tick that leaves
// nothing to draw stops the source, so a view that prints a line now and
// then is woken by its lines alone. While the view cannot be seen it stops
// ticking (unless told not to), and draws as soon as it can again. A view
// told that it need not draw at once (one without the keyboard focus among
// others) draws every request at its source's next tick instead.
//
// Two sources may be present: the window's (bindWindow, replaced on every
// bind) and a manual one given at construction, which binding leaves alone.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "tervix/core/frame/frame_driver_signal.h"
#include "tervix/core/frame/frame_tick_source.h"

namespace tervix {

struct FrameDriverCounters {
    int ticks = 0;
    int frames = 0;
    int idleTicks = 0;
    int pauses = 0;
    int immediateTicks = 0;
    friend bool operator==(const FrameDriverCounters&, const FrameDriverCounters&) = default;
};

class FrameDriver : public std::enable_shared_from_this<FrameDriver> {
  public:
    static constexpr std::uint64_t immediateTickSpacingNs = 16'000'000;

    // Configures the signal's sink (which holds the driver weakly).
    static std::shared_ptr<FrameDriver> create(std::shared_ptr<FrameDriverSignal> signal,
                                               std::shared_ptr<ManualTickSource> manual = nullptr);
    // Asks the signal for a shutdown; its delivery then finds no driver.
    ~FrameDriver();
    FrameDriver(const FrameDriver&) = delete;
    FrameDriver& operator=(const FrameDriver&) = delete;

    const std::shared_ptr<FrameDriverSignal>& signal() const { return signal_; }

    std::function<void()> onTick;
    std::function<void(bool visible)> onVisibilityChanged;
    // The clock of the immediate-tick rule, in nanoseconds; replaceable for
    // tests.
    std::function<std::uint64_t()> nowUptimeNs;

    // Attaches to a window with its tick source (none: no ticking) and its
    // visibility at this moment.
    void bindWindow(std::shared_ptr<FrameTickSource> source, bool windowVisible);
    // Leaves the window: its source is destroyed, the view counts as not
    // visible.
    void unbind();
    // The window was shown, hidden, minimised or restored.
    void updateWindowVisibility(bool visible);

    // The delivery step; the view's close path calls it right after
    // requestShutdown() so the shutdown is done before it goes on.
    void consumeSignalOnMain();
    // A tick of a source: consume what is pending, then tick.
    void sourceFired();
    void sourceDidTick(bool isImmediate);

    // Off: every request waits for the source's next tick, as one too soon
    // after the last frame does. A window's source ticks every view of the
    // window together, so the frames of views that need not hurry reach the
    // screen in one paint.
    void setDrawsAtOnce(bool atOnce) { drawsAtOnce_ = atOnce; }
    bool drawsAtOnce() const { return drawsAtOnce_; }

    bool visibilitySuspensionEnabled() const { return visibilitySuspensionEnabled_; }
    void setVisibilitySuspensionEnabled(bool enabled) { visibilitySuspensionEnabled_ = enabled; }
    void applyVisibilityPolicyOnMain();

    const FrameDriverCounters& counters() const { return counters_; }
    void resetCounters() { counters_ = FrameDriverCounters{}; }
    bool running() const { return running_; }
    bool invalidated() const { return invalidated_; }
    bool effectivelyVisible() const { return effectivelyVisible_; }
    bool hasWindowSource() const { return windowSource_ != nullptr; }

  private:
    explicit FrameDriver(std::shared_ptr<FrameDriverSignal> signal,
                         std::shared_ptr<ManualTickSource> manual);

    bool canTick() const;
    // Starts the sources with their first tick after `delayNs`, while a
    // frame waits and they are not running.
    void arm(std::uint64_t delayNs);
    // Draws the waiting frame now when the last one is old enough, else
    // arms the sources for when it is.
    void drawOrArm();
    void pauseBackendOnMain();
    void destroyWindowSource();
    void shutdownResourcesOnMain();
    FrameTickSource::Tick tickCallback();

    std::shared_ptr<FrameDriverSignal> signal_;
    bool dirty_ = false;
    bool running_ = false;
    bool invalidated_ = false;
    // When the last frame was produced; 0 before the first.
    std::uint64_t lastFrameUptimeNs_ = 0;
    bool drawsAtOnce_ = true;
    bool visibilitySuspended_ = false;
    bool visibilitySuspensionEnabled_ = true;
    bool effectivelyVisible_ = true;
    bool lastReportedVisibility_ = true;
    bool windowAttached_ = true;
    FrameDriverCounters counters_;
    std::shared_ptr<FrameTickSource> windowSource_;
    std::shared_ptr<ManualTickSource> manualSource_;
};

}  // namespace tervix
