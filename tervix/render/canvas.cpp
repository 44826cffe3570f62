#include "tervix/render/canvas.h"

#include <atomic>

namespace tervix::render {

std::shared_ptr<CanvasImage> CanvasImage::make(int width, int height,
                                               std::vector<std::uint8_t> rgba) {
    static std::atomic<std::uint64_t> nextId{1};
    auto image = std::make_shared<CanvasImage>();
    image->width = width;
    image->height = height;
    image->rgba = std::move(rgba);
    image->id = nextId.fetch_add(1, std::memory_order_relaxed);
    return image;
}

ClippedImageRects clipImageSource(const RectF& target, const CanvasImage& image,
                                  const RectF& source) {
    if (source.isEmpty() || image.width <= 0 || image.height <= 0) return {};
    const RectF bounds{0, 0, static_cast<double>(image.width), static_cast<double>(image.height)};
    const RectF inside = source.intersected(bounds);
    if (inside.isEmpty()) return {};
    const double sx = target.width / source.width;
    const double sy = target.height / source.height;
    return {{target.x + (inside.x - source.x) * sx, target.y + (inside.y - source.y) * sy,
             inside.width * sx, inside.height * sy},
            inside};
}

}  // namespace tervix::render
