// Raster images in the buffer: an RGBA image cut into one slice per text
// row at the cursor, attached to the lines so it scrolls and goes with
// them; the visible slices for renderers; and the terminal's pixel budget.
#include <cmath>

#include "tervix/core/terminal/terminal.h"

namespace tervix {
namespace {

// Works out an image's drawn size in pixels, then attaches one slice per text row and feeds a line
// after each. The slices share ownership of the image, while rasterImages_ holds weak references
// with pixel counts. Their sum is rasterImagePixels_, so both must change together. The visible
// slices are read back later, without those whose image has lost its pixels.
constexpr double kMaximumExtent = 65'535;
// Bounds the slices and line feeds a single image can cause.
constexpr double kMaximumRows = 4'096;

// A percentage is taken of the whole screen extent: 50 percent of 80 cells of 10 pixels is 400.
double requested(ImageSizeRequest request, int cell, int cells, int natural) {
    switch (request.kind) {
        case ImageSizeRequest::Kind::cells:
            return static_cast<double>(cell) * request.value;
        case ImageSizeRequest::Kind::pixels:
            return request.value;
        case ImageSizeRequest::Kind::percent:
            return request.value * (static_cast<double>(cell) * cells) / 100.0;
        case ImageSizeRequest::Kind::automatic:
            break;
    }
    return natural;
}

}  // namespace

void Terminal::insertRasterImage(const std::shared_ptr<TerminalRasterImage>& image, int cellWidth,
                                 int cellHeight, ImageSizeRequest width, ImageSizeRequest height,
                                 bool preserveAspectRatio) {
    if (!image || cellWidth < 1 || cellHeight < 1 || !image->hasPixels()) return;
    const double w = image->width(), h = image->height();
    double W = requested(width, cellWidth, cols_, image->width());
    double H = requested(height, cellHeight, rows_, image->height());
    using Kind = ImageSizeRequest::Kind;
    // With both sizes given, the image is fitted inside the box: 200 x 100 into 100 x 100 gives s
    // = 0.5, so 100 x 50. With one given, the other follows the ratio; with neither, the natural
    // size stands.
    if (preserveAspectRatio) {
        const bool autoW = width.kind == Kind::automatic, autoH = height.kind == Kind::automatic;
        if (!autoW && !autoH) {
            const double s = std::min(H / h, W / w);
            W = s * w;
            H = s * h;
        } else if (autoW && !autoH) {
            W = H * w / h;
        } else if (autoH && !autoW) {
            H = W * h / w;
        }
    }
    // Checked before the budget is touched, so a refused size evicts nothing.
    const auto usable = [](double v) { return std::isfinite(v) && v > 0 && v <= kMaximumExtent; };
    if (!usable(W) || !usable(H)) return;
    const double rowCount = std::ceil(H / cellHeight);
    if (rowCount > kMaximumRows) return;

    // The budget: the oldest images lose their pixels first; images whose
    // lines are all gone no longer count.
    const std::int64_t pixels = std::int64_t{image->width()} * image->height();
    rasterImages_.emplace_back(image, pixels);
    rasterImagePixels_ += pixels;
    // The newest entry stays even if it alone exceeds the budget.
    while (rasterImagePixels_ > kRasterImagePixelBudget && rasterImages_.size() > 1) {
        auto [oldest, count] = rasterImages_.front();
        rasterImages_.pop_front();
        rasterImagePixels_ -= count;
        if (auto alive = oldest.lock()) alive->discardPixels();
    }
    // The predicate also lowers the total, which works because it runs once per entry.
    std::erase_if(rasterImages_, [this](const auto& entry) {
        if (!entry.first.expired()) return false;
        rasterImagePixels_ -= entry.second;
        return true;
    });

    const int x0 = buffer_->x();
    const int R = static_cast<int>(rowCount);
    for (int i = 0; i < R; ++i) {
        const double top = static_cast<double>(i) * cellHeight;
        // The last slice may be shorter: H = 50 with 20-pixel cells gives 20, 20 and 10. Source
        // rows scale by h / H, so for h = 100 the second slice starts at source row 40.
        const double hi = std::min(H - top, static_cast<double>(cellHeight));
        // The line is looked up afresh on each pass because the line feed moves the cursor or
        // scrolls the buffer.
        buffer_->attachImage(
            std::make_shared<RasterLineImage>(image, W, hi, h * top / H, hi * h / H, x0),
            buffer_->yBase() + buffer_->y());
        cmdLineFeed();
        // Keeps the slices in one column and leaves the cursor there, below the image.
        buffer_->setX(x0);
    }
    updateFullScreen();
}

std::vector<TerminalRasterPlacement> Terminal::rasterImagePlacements() {
    std::vector<TerminalRasterPlacement> placements;
    Buffer& b = *buffer_;
    if (b.linesWithImagesCount() == 0) return placements;
    for (int r = 0; r < rows_; ++r) {
        const int index = r + b.yDisp();
        // The buffer can hold fewer lines than the screen has rows.
        if (index >= b.lines().count()) break;
        const auto& images = b.lines()[index].images();
        if (!images) continue;
        for (const auto& slice : *images) {
            const auto* raster = dynamic_cast<const RasterLineImage*>(slice.get());
            if (!raster || !raster->image || !raster->image->hasPixels()) continue;
            placements.push_back({raster->image, raster->image->rgba(), raster->col, r,
                                  raster->width, raster->height, raster->sourceY,
                                  raster->sourceHeight});
        }
    }
    return placements;
}

}  // namespace tervix
