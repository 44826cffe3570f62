// The Box Drawing characters U+2500-U+257F drawn on a whole-device-pixel
// grid: straight strokes and dashes as pixel rectangles, rounded corners and
// diagonals as antialiased paths.
#pragma once

#include <span>

#include "tervix/render/canvas.h"
#include "tervix/render/font_set.h"

namespace tervix::render {

struct BoxDrawingRenderItem {
    int column = 0;
    int columnWidth = 1;
    char32_t codePoint = 0;
    FrameColor foregroundColor;
};

// One character into one cell (origin: top left, points). Code points
// outside U+2500-U+257F draw nothing.
void drawBoxDrawing(Canvas& canvas, char32_t codePoint, FramePoint cellOrigin, double cellWidth,
                    double cellHeight, double scale, FrameColor color, int baseThicknessPx);

// A row's items; lineOrigin is x of column 0 and y of the row's top edge.
// underlineThickness (points) of the normal font sets the stroke width.
void drawBoxDrawings(Canvas& canvas, std::span<const BoxDrawingRenderItem> items,
                     FramePoint lineOrigin, FrameSize cell, double underlineThickness);

}  // namespace tervix::render
