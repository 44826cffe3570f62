// An inline image as the view attaches it to buffer lines (the core's
// ViewImage) with the pixels the drawing needs. Snapshot images of another
// kind are not drawn.
#pragma once

#include <memory>

#include "tervix/core/frame/view_image.h"
#include "tervix/render/canvas.h"

namespace tervix::render {

class CanvasViewImage final : public ViewImage {
  public:
    CanvasViewImage(std::shared_ptr<const CanvasImage> pixels, int pixelWidth, int pixelHeight,
                    int col)
        : ViewImage(pixelWidth, pixelHeight, col), pixels(std::move(pixels)) {}
    std::shared_ptr<const CanvasImage> pixels;
};

}  // namespace tervix::render
