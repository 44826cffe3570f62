// The caret's blink: an opacity that eases from 1 to 0 in 0.7 s and back in
// 0.7 s, forever, while the caret blinks; 1 while it is solid. After input
// it is held solid for 0.7 s and then blinks from the start of its cycle.
// Plain time arithmetic, so the phases can be checked without a display.
#pragma once

#include <chrono>

#include "tervix/core/terminal/cursor_style.h"

namespace tervix {

bool isBlinkingCursorStyle(CursorStyle style);

class CaretBlink {
  public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds kHalfPeriod{700};

    // Whether the caret animates: a blinking style, and focus unless focus
    // is not tracked. Restarts the cycle at `now`.
    void update(CursorStyle style, bool animate, Clock::time_point now);
    // After input: a blinking caret becomes solid and starts its cycle
    // 0.7 s later; a steady or unfocused one stays as it is.
    void resetAfterInput(Clock::time_point now);

    bool animating() const { return animating_; }
    double opacity(Clock::time_point now) const;

  private:
    bool animating_ = false;
    Clock::time_point begin_{};
};

}  // namespace tervix
