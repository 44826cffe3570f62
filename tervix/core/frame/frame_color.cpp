/*
 * Turns raw components or 16-bit channels into colours within 0 to 1, and hashes them.
 */
#include "tervix/core/frame/frame_color.h"

#include <algorithm>
#include <functional>

namespace tervix {

FrameColor FrameColor::clamped(double red, double green, double blue, double alpha) {
    // NaN fails the comparison and becomes 0, as negatives do.
    const auto unit = [](double v) { return v > 0 ? std::min(v, 1.0) : 0.0; };
    return {unit(red), unit(green), unit(blue), unit(alpha)};
}

FrameColor FrameColor::fromTerminalColor(Color color) {
    return {color.red / 65535.0, color.green / 65535.0, color.blue / 65535.0, 1.0};
}

std::size_t FrameColor::hash() const {
    std::size_t h = 0;
    // Multiplying between components makes their order count.
    for (const double component : {red, green, blue, alpha})
        h = h * 1000003u ^ std::hash<double>()(component);
    return h;
}

}  // namespace tervix
