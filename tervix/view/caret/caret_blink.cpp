/*
 * Works out from one stored start time whether the caret is shown, so nothing has to advance as
 * time passes. update and resetAfterInput move that start, and opacity and nextChange derive the
 * phase from it, so a repaint at the time nextChange gives finds the new opacity.
 */
#include "tervix/view/caret/caret_blink.h"

namespace tervix {

namespace {

// The hidden part of the cycle: the middle half, where a fade out and back
// in would be below half its strength.
constexpr auto kHideAt = CaretBlink::kHalfPeriod / 2;
constexpr auto kShowAt = CaretBlink::kHalfPeriod + CaretBlink::kHalfPeriod / 2;
constexpr auto kCycle = 2 * CaretBlink::kHalfPeriod;

}  // namespace

bool isBlinkingCursorStyle(CursorStyle style) {
    return style == CursorStyle::blinkBlock || style == CursorStyle::blinkUnderline ||
           style == CursorStyle::blinkBar;
}

void CaretBlink::update(CursorStyle style, bool animate, Clock::time_point now) {
    animating_ = isBlinkingCursorStyle(style) && animate;
    begin_ = now;
}

void CaretBlink::resetAfterInput(Clock::time_point now) {
    if (!animating_) return;
    begin_ = now + kHalfPeriod;
}

double CaretBlink::opacity(Clock::time_point now) const {
    if (!animating_ || now < begin_) return 1;
    const auto phase = (now - begin_) % kCycle;
    return phase >= kHideAt && phase < kShowAt ? 0 : 1;
}

std::optional<CaretBlink::Clock::time_point> CaretBlink::nextChange(Clock::time_point now) const {
    if (!animating_) return std::nullopt;
    if (now < begin_) return begin_ + kHideAt;
    const auto cycleStart = now - (now - begin_) % kCycle;
    const auto phase = now - cycleStart;
    if (phase < kHideAt) return cycleStart + kHideAt;
    if (phase < kShowAt) return cycleStart + kShowAt;
    // From 1050 ms on the caret is shown until the next cycle hides it, 1400 + 350 ms after this
    // cycle's start.
    return cycleStart + kCycle + kHideAt;
}

}  // namespace tervix
