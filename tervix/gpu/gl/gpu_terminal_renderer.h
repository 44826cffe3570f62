// The terminal view's GPU renderer on one surface: takes the frame slot
// without waiting, obtains a drawable, has the encoder draw the prepared
// snapshot, presents behind a fence and gives the slot back when the fence
// has passed. One frame is in flight at most.
//
// A frame that cannot be drawn asks for another: while a frame is in
// flight its completion asks; with none in flight (no drawable, nothing
// encoded) a throttled redraw asks, so the screen never stays stale.
//
// render() runs under the owner's render-state lock on the thread that
// renders; completions run on the main thread. `redrawLock_` guards the
// counters and the captured image; the redraw state has its own leaf lock.
#pragma once

#include <QImage>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "tervix/core/frame/frame_clock.h"
#include "tervix/gpu/gl/gpu_buffer_pool.h"
#include "tervix/gpu/gl/gpu_cursor_blink_controller.h"
#include "tervix/gpu/gl/gpu_drawable_surface.h"
#include "tervix/gpu/gl/gpu_fence_poller.h"
#include "tervix/gpu/gl/gpu_fence_polling_clock.h"
#include "tervix/gpu/gl/gpu_frame_encoder.h"
#include "tervix/gpu/gl/gpu_redraw_state.h"
#include "tervix/gpu/gl/gpu_redraw_throttle.h"
#include "tervix/view/renderer/render_surface.h"

namespace tervix {

struct GpuTerminalRendererParts {
    std::shared_ptr<GpuDrawableSurface> surface;
    std::unique_ptr<GpuFrameEncoder> encoder;
    std::shared_ptr<GpuBufferFactory> bufferFactory;
    std::shared_ptr<GpuFencePoller> fencePoller;
    std::chrono::milliseconds cursorBlinkInterval{700};
    std::chrono::milliseconds redrawThrottle = GpuRedrawThrottle::defaultInterval;
    // After every completed frame, on the main thread; optional.
    std::function<void()> framePresented;
};

class GpuTerminalRenderer final : public GpuFrameRenderer {
  public:
    // Main thread.
    explicit GpuTerminalRenderer(GpuTerminalRendererParts parts);
    ~GpuTerminalRenderer() override;

    // GpuFrameRenderer
    void setRedrawCallback(std::function<void()> callback) override;
    void resetCursorBlink() override;
    FrameSemaphore& frameSemaphore() override { return frameSemaphore_; }
    void setPreparedSnapshot(std::optional<PreparedSnapshot> prepared) override;
    bool hasPreparedSnapshot() const override;
    void render() override;
    int completedRenderCount() const override;
    GpuProfileCounters totalProfileCounters() const override;
    void resetRenderCounters() override;

    // Every frame waits until the GPU has completed it (the self-test; main
    // thread only).
    void setWaitForCompletionAfterCommit(bool on) { waitForCompletionAfterCommit_ = on; }
    // Every frame keeps its pixels, read back before it is presented.
    void setCapturesRenderedImage(bool on) { capturesRenderedImage_ = on; }
    QImage lastRenderedImage() const;

    GpuRedrawState& redrawState() { return *redrawState_; }
    GpuCursorBlinkController& cursorBlinkController() { return *cursorBlinkController_; }
    GpuBufferPool& bufferPool() { return bufferPool_; }
    // What draws the frames (its counters, for tests and the benchmark).
    GpuFrameEncoder& encoder() { return *parts_.encoder; }
    std::size_t framesInFlight() const { return inFlight_.load(); }

  private:
    struct Shared;
    void updateCursorBlinkTimer(bool shouldBlink);
    // A frame that was not drawn: redraw now or after the frame in flight.
    void markSkipped();
    static void completeFrame(const std::shared_ptr<Shared>& shared,
                              std::optional<std::uint64_t> batch);

    GpuFencePollingClock clock_;
    FrameSemaphore frameSemaphore_{clock_, 1};
    GpuTerminalRendererParts parts_;
    std::shared_ptr<GpuRedrawState> redrawState_;
    std::unique_ptr<GpuCursorBlinkController> cursorBlinkController_;
    GpuRedrawThrottle redrawThrottle_;
    GpuBufferPool bufferPool_;
    std::optional<PreparedSnapshot> prepared_;
    bool waitForCompletionAfterCommit_ = false;
    bool capturesRenderedImage_ = false;
    std::atomic<std::size_t> inFlight_{0};
    // What completions reach; lives as long as a frame may still complete.
    std::shared_ptr<Shared> shared_;
    mutable std::mutex redrawLock_;
    int completedRenderCount_ = 0;
    GpuProfileCounters totalProfileCounters_;
    // Raised by every reset: counts of a build that straddles one are dropped.
    std::uint64_t profileResetGeneration_ = 0;
    QImage lastRenderedImage_;
};

}  // namespace tervix
