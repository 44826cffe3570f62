// Sizes and rectangles in view points, as a frame needs them. The y axis
// grows upwards, so screen row 0 is at the top of the view.
#pragma once

namespace tervix {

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
    friend bool operator==(const FrameRect&, const FrameRect&) = default;
};

}  // namespace tervix
