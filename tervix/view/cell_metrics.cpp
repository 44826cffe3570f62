/*
 * Turns font measurements into a cell size and a view area into whole columns and rows, counting
 * unusable lengths as zero.
 */
#include "tervix/view/cell_metrics.h"

#include <algorithm>
#include <cmath>

#include "tervix/core/frame/frame_view_capture.h"

namespace tervix {

namespace {

double usable(double value) { return std::isfinite(value) && value > 0 ? value : 0; }

int cellsIn(double length, double cell) {
    const double n = std::trunc(usable(length) / cell);
    // Clamped before the cast, because converting a double beyond int's range is undefined.
    return n >= 2147483647.0 ? 2147483647 : static_cast<int>(n);
}

}  // namespace

FrameSize cellDimensionFor(double advanceW, double lineHeight, double lineSpacing, double scale) {
    const double s = usable(scale) > 0 ? scale : 1;
    const double width = std::max(std::round(usable(advanceW) * s) / s, 1.0);
    // A line height of 16.3 with spacing 1 and scale 1.5 becomes 17 points, then 25.5 rounded up
    // to 26 pixels, or about 17.33 points.
    double height = std::ceil(std::ceil(usable(lineHeight) * usable(lineSpacing)) * s) / s;
    if (height > maximumCellHeight) height = maximumCellHeight;
    if (!(height > 1)) height = 1;
    return {width, height};
}

CellPixelSize cellPixelSizeFor(FrameSize cell, double scale) {
    return {cellPixels(cell.width, scale), cellPixels(cell.height, scale)};
}

GridSize gridFor(FrameSize area, FrameSize cell) {
    return {cellsIn(area.width, cell.width), cellsIn(area.height, cell.height)};
}

}  // namespace tervix
