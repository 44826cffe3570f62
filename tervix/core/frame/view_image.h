// An inline image as the terminal view attaches it to buffer lines. The
// snapshot carries only images of this kind; the view derives from it to
// hold its own picture.
#pragma once

#include "tervix/core/storage/terminal_image.h"

namespace tervix {

class ViewImage : public TerminalImage {
  public:
    ViewImage(int pixelWidth, int pixelHeight, int col)
        : pixelWidth(pixelWidth), pixelHeight(pixelHeight), col(col) {}
    int pixelWidth = 0;
    int pixelHeight = 0;
    int col = 0;
};

}  // namespace tervix
