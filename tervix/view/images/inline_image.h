// Inline images a program writes into the terminal (sixel bitmaps and
// OSC 1337 files): sized in cells, cut into slices one text row high, and
// attached one slice per buffer line from the cursor down, with a line feed
// after each, so the image scrolls with the text it sits in.
//
// Insertion runs on the parsing thread with the terminal lock held (it
// writes the buffer); the picture work is QImage, which any thread may use.
//
// A program cannot make the view allocate without bound: the size it asks
// for is scaled down to at most 10,000 device pixels a side and to no more
// rows than the buffer's ring holds (scrollback plus screen), and a pixel
// buffer whose length is not width x height x 4 is refused.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "tervix/core/frame/view_image.h"
#include "tervix/core/terminal/terminal_delegate.h"
#include "tervix/render/canvas.h"
#include "tervix/core/frame/frame_geometry.h"
#include "tervix/render/canvas_view_image.h"

class QImage;

namespace tervix {

class Terminal;

// The view's cell size in points and its device pixels per point; absent
// until the view has measured its font.
struct ImageCellMetrics {
    double cellWidth = 0;
    double cellHeight = 0;
    double scale = 1;
};

// One text row of an inline image: its size in points and the column it
// starts in, with its picture in device pixels, as the drawing draws it.
using InlineImageSlice = render::CanvasViewImage;

inline constexpr double kMaximumImageDevicePixels = 10000;

// Where an image goes, in points: its box (W x H), the number of text rows
// it takes, and the rectangle the picture is drawn into inside the box
// (the box itself unless both sides were given with the aspect kept, when
// the picture is fitted and centred).
struct InlineImageGeometry {
    double width = 0;
    double height = 0;
    int rows = 0;
    FrameRect picture;
};

struct InlineImageLimits {
    int cols = 0;
    int rows = 0;
    // Rows an image may take: the active buffer's ring length.
    int maximumRows = 0;
};

// None when nothing is to be inserted (a side of zero, or no rows). The
// image size is in points (its pixel count).
std::optional<InlineImageGeometry> inlineImageGeometry(double imageWidth, double imageHeight,
                                                       const ImageCellMetrics& metrics,
                                                       const InlineImageLimits& limits,
                                                       ImageSizeRequest width,
                                                       ImageSizeRequest height,
                                                       bool preserveAspectRatio);

// Each returns whether at least one slice was attached. The caller holds
// the terminal lock. Without metrics nothing happens.
bool insertImage(Terminal& terminal, const QImage& image,
                 const std::optional<ImageCellMetrics>& metrics, ImageSizeRequest width,
                 ImageSizeRequest height, bool preserveAspectRatio);
// A decoded sixel image: premultiplied RGBA, rows of width x 4 bytes. Shown
// at its own size, or at the terminal's width when it is wider.
bool createImageFromBitmap(Terminal& terminal, std::span<const std::uint8_t> bytes, int width,
                           int height, const std::optional<ImageCellMetrics>& metrics);
// An encoded image file (any format the view can decode); data that is no
// image is dropped.
bool createImage(Terminal& terminal, std::span<const std::uint8_t> data, ImageSizeRequest width,
                 ImageSizeRequest height, bool preserveAspectRatio,
                 const std::optional<ImageCellMetrics>& metrics);

// Kitty graphics: straight RGBA bytes, rows of width x 4, as a drawable
// image; null for a side that is not positive or a length that does not match.
std::shared_ptr<render::CanvasImage> kittyImageFromRgba(std::span<const std::uint8_t> bytes,
                                                        int width, int height);
}  // namespace tervix
