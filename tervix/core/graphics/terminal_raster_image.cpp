/*
 * Checks and wraps finished RGBA pixels as a shared image, and rounds a line image's fractional
 * size up to whole pixels.
 */
#include "tervix/core/graphics/terminal_raster_image.h"

#include <cmath>

namespace tervix {

std::shared_ptr<TerminalRasterImage> TerminalRasterImage::make(std::uint32_t id, int width,
                                                               int height,
                                                               std::vector<std::uint8_t> rgba) {
    if (width < 1 || height < 1 || width > kMaximumSide || height > kMaximumSide) return nullptr;
    // Division keeps the area test from overflowing; height is at least 1 here.
    if (width > kMaximumPixels / height) return nullptr;
    if (rgba.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4)
        return nullptr;
    return std::make_shared<TerminalRasterImage>(
        id, width, height, std::make_shared<const std::vector<std::uint8_t>>(std::move(rgba)));
}

// Rounds up so that a partly covered column counts: 10.2 gives 11.
int RasterLineImage::pixelWidth() const {
    return static_cast<int>(std::ceil(width));
}

int RasterLineImage::pixelHeight() const {
    return static_cast<int>(std::ceil(height));
}

}  // namespace tervix
