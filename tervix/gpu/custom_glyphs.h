// Box-drawing characters, block elements and the four solid Powerline
// shapes drawn pixel-exact into a bitmap of the cell's device-pixel size,
// in white, with the painter's own shapes; the grayscale atlas keeps the
// coverage and the quad's colour tints it.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace tervix::gpu {

// width x height x 4 bytes, premultiplied BGRA, first row the top; none
// for a code point outside those families or a non-positive size. scale:
// device pixels per point (the cell is width / scale points wide).
std::optional<std::vector<std::uint8_t>> renderCustomGlyphBitmap(std::uint32_t codePoint, int width,
                                                                 int height, double scale,
                                                                 int baseThicknessPx,
                                                                 bool antiAlias);

bool isSolidPowerline(std::uint32_t codePoint);

}  // namespace tervix::gpu
