// Thread-safe copies of the view's colours: four sRGB components each, so
// the refresh and the painters never touch the view's colour objects.
#pragma once

#include <cstddef>

#include "tervix/core/storage/color.h"

namespace tervix {

struct FrameColor {
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 1;

    // Each component clamped to 0 ... 1.
    static FrameColor clamped(double red, double green, double blue, double alpha);
    // A terminal colour: each 16-bit channel over 65535, opaque.
    static FrameColor fromTerminalColor(Color color);

    std::size_t hash() const;
    friend bool operator==(const FrameColor&, const FrameColor&) = default;
};

struct FrameAppearance {
    FrameColor effectiveForegroundColor;
    FrameColor effectiveBackgroundColor;
    FrameColor selectedTextBackgroundColor;
    FrameColor selectedTextForegroundColor;
    FrameColor caretColor;
    FrameColor caretTextColor;
    friend bool operator==(const FrameAppearance&, const FrameAppearance&) = default;
};

}  // namespace tervix
