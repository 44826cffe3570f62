/*
 * Turns a stored frame and a drag in points into fractions, then clamps the result.
 */
#include "app/core/panes/floating_frame.h"

#include <algorithm>

namespace app {

FloatingFrame fitFloatingFrame(FloatingFrame f) {
    f[2] = std::min(std::max(f[2], 0.1), 1.0);
    f[3] = std::min(std::max(f[3], 0.1), 1.0);
    // Sizes are settled first because the origin's upper bound depends on them: x 0.7 with width
    // 0.5 is pulled back to 0.5.
    f[0] = std::min(std::max(f[0], 0.0), 1 - f[2]);
    f[1] = std::min(std::max(f[1], 0.0), 1 - f[3]);
    return f;
}

FloatingFrame floatingFrame(const std::vector<double>& stored, double w, double h, DragOffset moved,
                            DragOffset grown) {
    if (stored.size() != 4 || !(w > 0) || !(h > 0)) return {0.2, 0.2, 0.6, 0.6};
    return fitFloatingFrame({stored[0] + moved.width / w, stored[1] + moved.height / h, stored[2] + grown.width / w,
                             stored[3] + grown.height / h});
}

}  // namespace app
