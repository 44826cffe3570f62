// The four solid Powerline separators (U+E0B0 right triangle, U+E0B2 left
// triangle, U+E0B4 right half disc, U+E0B6 left half disc) as shapes that
// fill their cell, with a one-device-pixel strip over the seam on the flat
// side.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "tervix/core/storage/buffer_line.h"
#include "tervix/render/canvas.h"
#include "tervix/render/font_set.h"

namespace tervix::render {

struct PowerlineGlyph {
    bool pointsRight = false;
    bool isRounded = false;
    friend bool operator==(const PowerlineGlyph&, const PowerlineGlyph&) = default;
};

std::optional<PowerlineGlyph> powerlineGlyph(char32_t codePoint);

// The seam strip for a cell already in device pixels (y either way).
std::optional<FrameRect> powerlineDevicePixelJoinRect(char32_t codePoint, const FrameRect& transformedCell);

// The shape into a rectangle (points), snapped outward with dx, dy device
// pixels per point; the strip is filled without antialiasing, the shape with.
void drawPowerlineShape(Canvas& canvas, char32_t codePoint, const FrameRect& cell, double dx,
                        double dy, FrameColor color);

struct PowerlineRenderItem {
    int column = 0;
    int columnWidth = 1;
    char32_t codePoint = 0;
    FrameColor foregroundColor;
};

// lineOrigin: x of column 0, y of the row's top edge. Double-width and
// double-height rows are already scaled by the caller; the snapping takes
// that scale into account.
void drawPowerlineGlyphs(Canvas& canvas, std::span<const PowerlineRenderItem> items,
                         FramePoint lineOrigin, BufferLine::RenderLineMode mode, FrameSize cell);

}  // namespace tervix::render
