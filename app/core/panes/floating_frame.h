// A floating pane's frame as fractions of its tab's area (x, y from the top
// left, width, height): the stored frame plus the current drag, kept inside
// the area and at least a tenth of it each way.
#pragma once

#include <array>
#include <vector>

namespace app {

using FloatingFrame = std::array<double, 4>;

// Sizes to 0.1…1, then the origin into the area (growing near the right or
// bottom edge pushes the pane back).
FloatingFrame fitFloatingFrame(FloatingFrame frame);

struct DragOffset {
    double width = 0, height = 0;
};

// The frame to draw for a stored frame, an area in points, and the header
// drag (`moved`) and corner drag (`grown`) in points. A stored frame that is
// not four numbers, or an empty area, gives (0.2, 0.2, 0.6, 0.6) unfitted.
FloatingFrame floatingFrame(const std::vector<double>& stored, double areaWidth, double areaHeight,
                            DragOffset moved, DragOffset grown);

}  // namespace app
