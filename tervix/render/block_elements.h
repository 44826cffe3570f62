// The Block Elements U+2580-U+259F drawn as rectangles covering exactly
// their cell, snapped outward to device pixels so they tile without seams.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "tervix/render/canvas.h"
#include "tervix/render/font_set.h"

namespace tervix::render {

enum class BlockAlpha : std::uint8_t { full, dark, medium, light };
double blockAlphaValue(BlockAlpha alpha);  // 1, 0.75, 0.5, 0.25
std::optional<BlockAlpha> blockAlphaFromValue(double value);

// Eighths of the cell, x from the left edge, y from the top edge.
struct BlockElementRect {
    std::uint8_t x0, x1, y0, y1;
    BlockAlpha alpha = BlockAlpha::full;
    friend bool operator==(const BlockElementRect&, const BlockElementRect&) = default;
};

// The rectangles of a block element, empty outside U+2580-U+259F.
std::span<const BlockElementRect> blockElementRects(char32_t codePoint);

struct BlockElementRenderItem {
    int column = 0;
    int columnWidth = 1;
    char32_t codePoint = 0;
    std::span<const BlockElementRect> rects;
    FrameColor foregroundColor;
};

// lineOrigin: x of column 0 and y of the row's top edge.
void drawBlockElements(Canvas& canvas, std::span<const BlockElementRenderItem> items,
                       FramePoint lineOrigin, FrameSize cell, bool antialias);

}  // namespace tervix::render
