// Whole-device-pixel arithmetic shared by the custom glyphs and by pixel
// mouse reports.
#pragma once

#include <cmath>

namespace tervix::render {

// Rounds to nearest, halves away from zero.
inline double roundHalfAway(double v) { return std::round(v); }

inline double floorToPixel(double v, double scale) { return std::floor(v * scale) / scale; }
inline double ceilToPixel(double v, double scale) { return std::ceil(v * scale) / scale; }

// The device-pixel extent of a run of cells: cells x (cell points x scale,
// rounded), at least 1 and saturating.
long long terminalPixelCount(long long cells, double cellPoints, double scale);
// The device pixel holding a point offset, clamped to 0 ..< pixelCount.
long long terminalDevicePixelIndex(double pointOffset, double scale, long long pixelCount);

}  // namespace tervix::render
