// Points, rectangles and colours of the drawing, in points (device pixels
// divided by the scale) with y growing downwards from the top left.
#pragma once

#include <algorithm>
#include <cstdint>

namespace tervix::render {

struct PointF {
    double x = 0;
    double y = 0;
    friend bool operator==(const PointF&, const PointF&) = default;
};

struct RectF {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    double left() const { return x; }
    double top() const { return y; }
    double right() const { return x + width; }
    double bottom() const { return y + height; }
    bool isEmpty() const { return !(width > 0) || !(height > 0); }
    bool intersects(const RectF& o) const {
        return x < o.right() && o.x < right() && y < o.bottom() && o.y < bottom();
    }
    RectF intersected(const RectF& o) const {
        const double l = std::max(x, o.x), t = std::max(y, o.y);
        const double r = std::min(right(), o.right()), b = std::min(bottom(), o.bottom());
        return {l, t, std::max(0.0, r - l), std::max(0.0, b - t)};
    }
    static RectF fromEdges(double l, double t, double r, double b) { return {l, t, r - l, b - t}; }
    friend bool operator==(const RectF&, const RectF&) = default;
};

// Straight (not premultiplied) colour, each channel 0 to 1.
struct Rgba {
    float r = 0;
    float g = 0;
    float b = 0;
    float a = 1;

    static Rgba fromRgb8(int red, int green, int blue, float alpha = 1) {
        return {red / 255.0f, green / 255.0f, blue / 255.0f, alpha};
    }
    Rgba withAlpha(float alpha) const { return {r, g, b, alpha}; }
    // 0xAARRGGBB, channels rounded; a compact key for caches.
    std::uint32_t argb32() const;
    friend bool operator==(const Rgba&, const Rgba&) = default;
};

inline const Rgba clearColor{0, 0, 0, 0};

}  // namespace tervix::render
