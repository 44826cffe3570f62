// A cell-sized image holder with an optional size in cells.
#pragma once

#include <memory>
#include <optional>
#include <utility>

#include "tervix/core/storage/terminal_image.h"

namespace tervix {

class ImageCell {
  public:
    explicit ImageCell(std::shared_ptr<TerminalImage> image) : image_(std::move(image)) {}

    const std::shared_ptr<TerminalImage>& image() const { return image_; }

    std::optional<int> width;
    std::optional<int> height;

  private:
    std::shared_ptr<TerminalImage> image_;
};

}  // namespace tervix
