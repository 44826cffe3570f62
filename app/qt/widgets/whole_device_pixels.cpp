#include "app/qt/widgets/whole_device_pixels.h"

#include <algorithm>
#include <cmath>

namespace app {
namespace {

// The first number of points that is a whole number of device pixels.
int wholePixelStep(double scale) {
    for (int step = 1; step <= 8; ++step) {
        const double pixels = step * scale;
        if (std::abs(pixels - std::round(pixels)) < 1e-6) return step;
    }
    return 1;
}

int roundedUp(int value, int step) {
    const int rest = ((value % step) + step) % step;
    return rest == 0 ? value : value + step - rest;
}

// The largest multiple of `step` that fits in `length` wherever it starts
// (after its start moved up to `step - 1` points on).
int fittingLength(int length, int step) {
    const int room = std::max(0, length - (step - 1));
    return room - room % step;
}

}  // namespace

QRect onWholeDevicePixels(const QRect& area, double scale) {
    const int step = wholePixelStep(scale);
    if (step == 1) return area;
    return QRect(roundedUp(area.x(), step), roundedUp(area.y(), step),
                 fittingLength(area.width(), step), fittingLength(area.height(), step));
}

}  // namespace app
