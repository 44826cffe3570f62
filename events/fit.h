// Forcing a floating pane's frame into its tab.
#pragma once

#include "support/result.h"

#include <array>

namespace events {

// A floating pane's frame as fractions of the tab area: x, y (top-left
// corner), width, height.
using Frame = std::array<double, 4>;

// Clamps the size to [0.1, 1] and then the position so that the frame lies
// inside the unit square. Fails with "frame must be four numbers" when any
// value is not finite.
Result<Frame> fit(const Frame& frame);

}  // namespace events
