#include "tervix/view/caret/caret_blink.h"

#include <cmath>

namespace tervix {

namespace {

// The ease-in timing curve, a cubic Bezier through (0.42, 0) and (1, 1):
// the progress at time fraction x.
double easeIn(double x) {
    if (x <= 0) return 0;
    if (x >= 1) return 1;
    const double p1 = 0.42;
    const double p2 = 1.0;
    // Solve bx(t) = x by bisection (bx is monotonic), then evaluate by(t).
    auto bezier = [](double a, double b, double t) {
        const double u = 1 - t;
        return 3 * u * u * t * a + 3 * u * t * t * b + t * t * t;
    };
    double lo = 0;
    double hi = 1;
    for (int i = 0; i < 40; ++i) {
        const double mid = (lo + hi) / 2;
        (bezier(p1, p2, mid) < x ? lo : hi) = mid;
    }
    return bezier(0, 1, (lo + hi) / 2);
}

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
    const double half = std::chrono::duration<double>(kHalfPeriod).count();
    const double elapsed = std::chrono::duration<double>(now - begin_).count();
    const double cycle = std::fmod(elapsed, 2 * half);
    // Out, then the same curve played backwards.
    if (cycle < half) return 1 - easeIn(cycle / half);
    return 1 - easeIn(1 - (cycle - half) / half);
}

}  // namespace tervix
