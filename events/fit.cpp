#include "events/fit.h"

#include <algorithm>
#include <cmath>

namespace events {

Result<Frame> fit(const Frame& frame) {
    for (double value : frame) {
        if (!std::isfinite(value)) return fail("frame must be four numbers");
    }
    auto [x, y, w, h] = frame;
    w = std::clamp(w, 0.1, 1.0);
    h = std::clamp(h, 0.1, 1.0);
    // Size first, then position, so the frame fits whatever it asked for.
    x = std::clamp(x, 0.0, 1.0 - w);
    y = std::clamp(y, 0.0, 1.0 - h);
    return Frame{x, y, w, h};
}

}  // namespace events
