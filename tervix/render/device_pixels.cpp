/*
 * Converts cells and points to whole device pixels, bounding the results where the input is
 * extreme.
 */
#include "tervix/render/device_pixels.h"

#include <limits>

namespace tervix::render {

long long terminalPixelCount(long long cells, double cellPoints, double scale) {
    constexpr long long maxValue = std::numeric_limits<long long>::max();
    // Rounding happens per cell, before multiplying: 10 cells of 7.6 pixels make 80, not 76.
    const double perValue = std::round(cellPoints * scale);
    long long per;
    // The literal is 2^63, the first double too large for a long long; casting it would be
    // undefined.
    if (!std::isfinite(perValue) || perValue >= 9.2233720368547758e18)
        per = maxValue;
    else if (perValue <= 0)
        per = 1;
    else
        per = static_cast<long long>(perValue);
    long long total;
    if (__builtin_mul_overflow(cells, per, &total)) return maxValue;
    return total < 1 ? 1 : total;
}

long long terminalDevicePixelIndex(double pointOffset, double scale, long long pixelCount) {
    if (!std::isfinite(pointOffset) || !std::isfinite(scale) || pixelCount <= 1) return 0;
    const double p = std::floor(pointOffset * scale);
    if (!(p > 0)) return 0;
    if (p >= static_cast<double>(pixelCount)) return pixelCount - 1;
    return static_cast<long long>(p);
}

}  // namespace tervix::render
