// How a font becomes a cell and a view size becomes a grid. Pure
// arithmetic, so the rules can be checked in a table.
#pragma once

#include "tervix/core/frame/frame_geometry.h"
#include "tervix/core/terminal/terminal_delegate.h"

namespace tervix {

// The largest cell height in points.
constexpr double maximumCellHeight = 8192;

// advanceW: the advance of "W"; lineHeight: ascent + descent + leading,
// both in points. The width is snapped to the nearest device pixel, the
// height to whole points and then up to whole device pixels.
FrameSize cellDimensionFor(double advanceW, double lineHeight, double lineSpacing, double scale);

// The cell in device pixels: each rounded, at least 1.
CellPixelSize cellPixelSizeFor(FrameSize cell, double scale);

struct GridSize {
    int cols = 0;
    int rows = 0;
    friend bool operator==(const GridSize&, const GridSize&) = default;
};

// Whole cells that fit, truncated; sizes that are not finite or negative
// count as 0.
GridSize gridFor(FrameSize area, FrameSize cell);

}  // namespace tervix
