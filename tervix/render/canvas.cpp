/*
 * Packs colours into cache keys, gives each pixel buffer an identity and trims image draws to the
 * pixels that exist.
 */
#include "tervix/render/canvas.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace tervix::render {

std::uint32_t argb32(const FrameColor& color) {
    auto byte = [](double v) {
        return static_cast<std::uint32_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0));
    };
    return byte(color.alpha) << 24 | byte(color.red) << 16 | byte(color.green) << 8 |
           byte(color.blue);
}

std::shared_ptr<CanvasImage> CanvasImage::make(int width, int height,
                                               std::vector<std::uint8_t> rgba) {
    // Counting starts at 1, so the struct's default id of 0 is not handed out here. Relaxed order
    // is enough because only uniqueness matters.
    static std::atomic<std::uint64_t> nextId{1};
    auto image = std::make_shared<CanvasImage>();
    image->width = width;
    image->height = height;
    image->rgba = std::move(rgba);
    image->id = nextId.fetch_add(1, std::memory_order_relaxed);
    return image;
}

ClippedImageRects clipImageSource(const FrameRect& target, const CanvasImage& image,
                                  const FrameRect& source) {
    if (source.isEmpty() || image.width <= 0 || image.height <= 0) return {};
    const FrameRect bounds{0, 0, static_cast<double>(image.width), static_cast<double>(image.height)};
    const FrameRect inside = source.intersected(bounds);
    if (inside.isEmpty()) return {};
    // Scale comes from the unclipped source, so what remains stays in place: source x -10, width
    // 20 on a target 40 wide gives 2, moving the target right by 20 and leaving 20.
    const double sx = target.width / source.width;
    const double sy = target.height / source.height;
    return {{target.x + (inside.x - source.x) * sx, target.y + (inside.y - source.y) * sy,
             inside.width * sx, inside.height * sy},
            inside};
}

}  // namespace tervix::render
