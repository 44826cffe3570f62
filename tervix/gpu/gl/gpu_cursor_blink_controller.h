// The caret's blink: a repeating main-thread timer that flips the blink
// phase and asks the view for a frame. It runs only while blinking is
// wanted; at rest there is no timer.
//
// Main thread only. The timer holds the redraw state and a lifetime token,
// never the controller: a released controller's timer stops itself at its
// next tick without asking for a frame.
#pragma once

#include <QPointer>
#include <QTimer>

#include <chrono>
#include <memory>

#include "tervix/core/threads/locked.h"
#include "tervix/gpu/gl/gpu_redraw_state.h"

namespace tervix {

class GpuCursorBlinkController {
  public:
    // interval > 0; the renderer passes 700 ms.
    GpuCursorBlinkController(std::shared_ptr<GpuRedrawState> redrawState,
                             std::chrono::milliseconds interval);
    ~GpuCursorBlinkController();
    GpuCursorBlinkController(const GpuCursorBlinkController&) = delete;
    GpuCursorBlinkController& operator=(const GpuCursorBlinkController&) = delete;

    // Ignored when the wanted state has changed since it was asked for.
    void apply(bool shouldBlink);
    // Stops the timer; the caret is shown.
    void shutdown();
    // After user input while blinking: the caret shows at once and the next
    // flip comes a full interval later.
    void resetAfterInput();

    bool isTimerRunning() const { return timer_ != nullptr; }
    std::chrono::milliseconds interval() const { return interval_; }

  private:
    using Lifetime = Locked<bool>;

    std::shared_ptr<GpuRedrawState> redrawState_;
    std::chrono::milliseconds interval_;
    std::shared_ptr<Lifetime> lifetime_;
    QPointer<QTimer> timer_;
};

}  // namespace tervix
