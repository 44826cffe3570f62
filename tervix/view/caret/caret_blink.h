// The caret's blink: a 1.4 s cycle in which the caret is hidden from 0.35 s
// to 1.05 s and shown otherwise, forever, while the caret blinks; shown
// while it is solid. After input it is held solid for 0.7 s and then blinks
// from the start of its cycle. It changes only twice a cycle, so the caret
// is drawn only twice a cycle. Plain time arithmetic, so the phases can be
// checked without a display.
#pragma once

#include <chrono>
#include <optional>

#include "tervix/core/output/cursor_style.h"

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
    // 1 (shown) or 0 (hidden).
    double opacity(Clock::time_point now) const;
    // The next moment after `now` at which the opacity changes; none while
    // the caret does not blink.
    std::optional<Clock::time_point> nextChange(Clock::time_point now) const;

  private:
    bool animating_ = false;
    Clock::time_point begin_{};
};

}  // namespace tervix
