// Which pointer events the program asked for, and how reports are encoded.
#pragma once

#include <cstdint>

namespace tervix {

// DEC modes 9, 1000, 1002 and 1003; at most one is on at a time.
enum class MouseMode : std::uint8_t { off, x10, vt200, buttonEventTracking, anyEvent };

// DEC modes 1005, 1006, 1015 and 1016; x10 is the classic byte encoding.
enum class MouseProtocolEncoding : std::uint8_t { x10, utf8, sgr, urxvt, sgrPixel };

// X10 reports only presses, without modifier bits.
constexpr bool sendsModifiers(MouseMode mode) {
    return mode == MouseMode::vt200 || mode == MouseMode::buttonEventTracking ||
           mode == MouseMode::anyEvent;
}

// Motion without a pressed button is reported only in any-event tracking.
constexpr bool sendsMotionEvent(MouseMode mode) {
    return mode == MouseMode::anyEvent;
}

}  // namespace tervix
