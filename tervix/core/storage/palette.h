// The 256-colour palettes a terminal builds from its 16 installed colours.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "tervix/core/storage/color.h"

namespace tervix {

// How the colours above the 16 base colours are made.
enum class Ansi256PaletteStrategy : std::uint8_t {
    xterm,                // the fixed 6x6x6 cube and 24-step grey ramp
    base16Lab,            // a cube interpolated in CIE Lab between the base colours
    base16LabHarmonious,  // the same, keeping the background at the cube's origin
};

// The initial colours followed by the 216 cube colours (index 16 + 36r + 6g
// + b) and the greys 8, 18, ... 238.
std::vector<Color> generateXtermPalette(std::span<const Color> initialColors);

// The initial colours followed by a 216-colour cube whose corners are the
// first eight initial colours (black and white replaced by the given
// background and foreground), and 24 greys between those two. Without
// `harmonious`, a light theme's cube is turned so it still runs from dark to
// light. With fewer than eight initial colours this is the xterm palette.
std::vector<Color> generateBase16LabPalette(std::span<const Color> initialColors,
                                            std::optional<Color> backgroundColor,
                                            std::optional<Color> foregroundColor, bool harmonious);

}  // namespace tervix
