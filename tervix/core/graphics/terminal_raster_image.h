// Raster images in the buffer for hosts that keep images as plain RGBA
// bytes (headless hosts): the decoded image, the slice attached to each
// text row it covers, and the visible slices handed to renderers.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "tervix/core/storage/terminal_image.h"

namespace tervix {

class TerminalRasterImage {
  public:
    static constexpr int kMaximumSide = 16'384;
    static constexpr std::int64_t kMaximumPixels = 16'777'216;

    // Null unless 1 <= width, height <= 16,384, at most 16,777,216 pixels,
    // and rgba holds exactly width x height x 4 bytes.
    static std::shared_ptr<TerminalRasterImage> make(std::uint32_t id, int width, int height,
                                                     std::vector<std::uint8_t> rgba);

    std::uint32_t id() const { return id_; }
    int width() const { return width_; }
    int height() const { return height_; }
    // Red, green, blue, alpha, rows from the top; null after discardPixels().
    // Changed only under the terminal lock.
    const std::shared_ptr<const std::vector<std::uint8_t>>& rgba() const { return rgba_; }
    bool hasPixels() const { return rgba_ != nullptr; }
    // Frees the pixels; the slices stay attached but yield no placements.
    void discardPixels() { rgba_.reset(); }

    TerminalRasterImage(std::uint32_t id, int width, int height,
                        std::shared_ptr<const std::vector<std::uint8_t>> rgba)
        : id_(id), width_(width), height_(height), rgba_(std::move(rgba)) {}

  private:
    std::uint32_t id_;
    int width_;
    int height_;
    std::shared_ptr<const std::vector<std::uint8_t>> rgba_;
};

// One visible slice. The pixels are held here too, so a renderer that keeps
// the placement after the lock is released still has them.
struct TerminalRasterPlacement {
    std::shared_ptr<TerminalRasterImage> image;
    std::shared_ptr<const std::vector<std::uint8_t>> rgba;
    int column = 0;
    int row = 0;  // 0: the top row of the viewport
    double width = 0;
    double height = 0;  // at most one cell
    double sourceY = 0;
    double sourceHeight = 0;
};

// The slice attached to one buffer line.
class RasterLineImage final : public TerminalImage {
  public:
    RasterLineImage(std::shared_ptr<TerminalRasterImage> image, double width, double height,
                    double sourceY, double sourceHeight, int col)
        : image(std::move(image)),
          width(width),
          height(height),
          sourceY(sourceY),
          sourceHeight(sourceHeight),
          col(col) {}
    std::shared_ptr<TerminalRasterImage> image;
    double width;
    double height;
    double sourceY;
    double sourceHeight;
    int col;
    int pixelWidth() const;
    int pixelHeight() const;
};

}  // namespace tervix
