// Points, sizes and rectangles in view points. The frame pipeline's
// regions (PreparedFrame::region, FrameViewState::viewBounds) have y
// growing upwards, so screen row 0 is at the top of the view; drawing on a
// canvas uses the same types with y growing downwards from the top left.
#pragma once

#include <algorithm>

namespace tervix {

struct FramePoint {
    double x = 0;
    double y = 0;
    friend bool operator==(const FramePoint&, const FramePoint&) = default;
};

struct FrameSize {
    double width = 0;
    double height = 0;
    friend bool operator==(const FrameSize&, const FrameSize&) = default;
};

struct FrameRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    double left() const { return x; }
    double top() const { return y; }
    double right() const { return x + width; }
    double bottom() const { return y + height; }
    bool isEmpty() const { return !(width > 0) || !(height > 0); }
    bool intersects(const FrameRect& o) const {
        return x < o.right() && o.x < right() && y < o.bottom() && o.y < bottom();
    }
    FrameRect intersected(const FrameRect& o) const {
        const double l = std::max(x, o.x), t = std::max(y, o.y);
        const double r = std::min(right(), o.right()), b = std::min(bottom(), o.bottom());
        return {l, t, std::max(0.0, r - l), std::max(0.0, b - t)};
    }
    static FrameRect fromEdges(double l, double t, double r, double b) {
        return {l, t, r - l, b - t};
    }
    friend bool operator==(const FrameRect&, const FrameRect&) = default;
};

}  // namespace tervix
