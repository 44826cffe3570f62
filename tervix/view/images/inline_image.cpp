/*
 * Places pictures in the terminal by cutting them into one-row slices attached to buffer lines.
 * Encoded data and raw bitmaps are both turned into a QImage and passed to insertImage(), which
 * asks inlineImageGeometry() for a size in points, a row count and the picture's place in its box.
 * It then renders each slice in device pixels, attaches it at the cursor's line and feeds a line,
 * all with the terminal lock already held by the caller. The Kitty path only copies its bytes into
 * a canvas image.
 */
#include "tervix/view/images/inline_image.h"

#include "tervix/render/frame_drawing.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "tervix/core/terminal/terminal.h"
#include "tervix/render/frame_drawing.h"

namespace tervix {

namespace {

// One axis of the box, in points; `whole` is the terminal's extent for a
// percentage, `natural` the image's own.
double requestedExtent(ImageSizeRequest request, double cell, double whole, double natural) {
    switch (request.kind) {
        case ImageSizeRequest::Kind::cells:
            return request.value * cell;
        case ImageSizeRequest::Kind::pixels:
            return request.value;
        case ImageSizeRequest::Kind::percent:
            return request.value * 0.01 * whole;
        case ImageSizeRequest::Kind::automatic:
            break;
    }
    return natural;
}

bool isAutomatic(ImageSizeRequest request) {
    return request.kind == ImageSizeRequest::Kind::automatic;
}

// 64-bit so that the product cannot wrap before it is compared with the data's length; no value
// for an empty or negative size.
std::optional<std::uint64_t> rgbaLength(int width, int height) {
    if (width <= 0 || height <= 0) return std::nullopt;
    return static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) * 4U;
}

}  // namespace

std::optional<InlineImageGeometry> inlineImageGeometry(double imageWidth, double imageHeight,
                                                       const ImageCellMetrics& metrics,
                                                       const InlineImageLimits& limits,
                                                       ImageSizeRequest width,
                                                       ImageSizeRequest height,
                                                       bool preserveAspectRatio) {
    const double cw = metrics.cellWidth;
    const double ch = metrics.cellHeight;
    const double s = metrics.scale > 0 ? metrics.scale : 1;
    // Written as negated comparisons so that NaN is refused too.
    if (!(cw > 0) || !(ch > 0) || !(imageWidth > 0) || !(imageHeight > 0)) return std::nullopt;
    double w = requestedExtent(width, cw, cw * limits.cols, imageWidth / s);
    double h = requestedExtent(height, ch, ch * limits.rows, imageHeight / s);
    bool fitIntoBox = false;
    if (preserveAspectRatio) {
        // One given side sets the other: a 400 by 200 image with a height of 100 gets a width of
        // 100 * 400 / 200 = 200. With both automatic, the natural size has the right shape
        // already.
        if (isAutomatic(width) && !isAutomatic(height)) {
            w = h * imageWidth / imageHeight;
        } else if (isAutomatic(height) && !isAutomatic(width)) {
            h = w * imageHeight / imageWidth;
        } else if (!isAutomatic(width) && !isAutomatic(height)) {
            // Both sides given: the box keeps its size and only the picture inside is fitted. A
            // square image in a 200 by 100 box is drawn 100 by 100, 50 from the left.
            fitIntoBox = true;
        }
    }
    if (!(w > 0) || !(h > 0) || !std::isfinite(w) || !std::isfinite(h)) return std::nullopt;

    // Caps: scaled down as a whole, so the shape asked for is kept.
    const double sideCap = kMaximumImageDevicePixels / s;
    const double sideFactor = std::min({1.0, sideCap / w, sideCap / h});
    w *= sideFactor;
    h *= sideFactor;
    const int maximumRows = std::max(0, limits.maximumRows);
    // With at most 10 rows of 20 points, a height of 400 is halved to 200, and the width is halved
    // with it.
    if (h / ch > maximumRows) {
        const double rowFactor = maximumRows * ch / h;
        w *= rowFactor;
        h *= rowFactor;
    }
    // A part row takes a whole one: 50 points in rows of 20 is 2.5, so 3. The min guards against
    // rounding in the scaling above.
    const int rows = std::min(maximumRows, static_cast<int>(std::ceil(h / ch)));
    if (rows <= 0 || !(w > 0)) return std::nullopt;

    InlineImageGeometry geometry{w, h, rows, {0, 0, w, h}};
    if (fitIntoBox) {
        // Fitted inside the box, centred along the side it does not fill.
        geometry.picture = render::kittyAspectFitRect({imageWidth, imageHeight}, geometry.picture);
    }
    return geometry;
}

bool insertImage(Terminal& terminal, const QImage& image,
                 const std::optional<ImageCellMetrics>& metrics, ImageSizeRequest width,
                 ImageSizeRequest height, bool preserveAspectRatio) {
    terminal.terminalLock().preconditionLocked();
    if (!metrics || image.isNull()) return false;
    Buffer& buffer = terminal.buffer();
    const InlineImageLimits limits{terminal.cols(), terminal.rows(), buffer.lines().maxLength()};
    const std::optional<InlineImageGeometry> geometry =
        inlineImageGeometry(image.width(), image.height(), *metrics, limits, width, height,
                            preserveAspectRatio);
    if (!geometry) return false;

    const double s = metrics->scale > 0 ? metrics->scale : 1;
    const double ch = metrics->cellHeight;
    const int sliceWidth = std::max(1, static_cast<int>(std::ceil(geometry->width * s)));
    const int sliceHeight = std::max(1, static_cast<int>(std::ceil(ch * s)));
    const int pointWidth = static_cast<int>(geometry->width);
    const int pointHeight = static_cast<int>(ch);
    const FrameRect& picture = geometry->picture;

    bool scrolled = false;
    bool attached = false;
    QImage slice(sliceWidth, sliceHeight, QImage::Format_RGBA8888_Premultiplied);
    for (int r = 0; r < geometry->rows; ++r) {
        // The one slice is reused, so the previous row's pixels must be wiped.
        slice.fill(Qt::transparent);
        {
            // The painter has to be finished before the slice is read, hence the scope. With cells
            // 20 points high at scale 2, row 2 draws a picture that fills its box at -80, which
            // puts its device rows 80 to 119 on the slice.
            QPainter painter(&slice);
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            // The whole picture placed so that this row's band falls on the
            // slice; the painter only samples what the slice shows.
            painter.drawImage(QRectF(picture.x * s, (picture.y - r * ch) * s, picture.width * s,
                                     picture.height * s),
                              image);
        }
        const QImage straight = slice.convertToFormat(QImage::Format_RGBA8888);
        std::vector<std::uint8_t> rgba(static_cast<std::size_t>(sliceWidth) * sliceHeight * 4);
        for (int y = 0; y < sliceHeight; ++y)
            std::memcpy(rgba.data() + static_cast<std::size_t>(y) * sliceWidth * 4,
                        straight.constScanLine(y), static_cast<std::size_t>(sliceWidth) * 4);
        auto canvasImage = render::CanvasImage::make(sliceWidth, sliceHeight, std::move(rgba));

        // Each slice must start in the same column; it is noted before the line feed and restored
        // after it.
        const int col = buffer.x();
        buffer.attachImage(
            std::make_shared<InlineImageSlice>(std::move(canvasImage), pointWidth, pointHeight, col),
            buffer.yBase() + buffer.y());
        attached = true;
        terminal.updateRange(buffer.y(), false);

        const int yBase = buffer.yBase();
        const int trimmed = buffer.totalLinesTrimmed();
        terminal.cmdLineFeed();
        buffer.setX(col);
        // A changed base or trim count means the line feed scrolled, so lines other than this one
        // moved and the full screen is marked after the loop.
        if (buffer.yBase() != yBase || buffer.totalLinesTrimmed() != trimmed) scrolled = true;
    }
    if (scrolled) terminal.updateFullScreen();
    return attached;
}

bool createImageFromBitmap(Terminal& terminal, std::span<const std::uint8_t> bytes, int width,
                           int height, const std::optional<ImageCellMetrics>& metrics) {
    const std::optional<std::uint64_t> length = rgbaLength(width, height);
    if (!length || bytes.size() != *length || !metrics) return false;
    // Keeps width * 4, the bytes per line, within an int.
    if (width > std::numeric_limits<int>::max() / 4) return false;
    // Wraps the caller's bytes without a copy, which holds because the image is used up before
    // this function returns.
    const QImage image(bytes.data(), width, height, width * 4,
                       QImage::Format_RGBA8888_Premultiplied);
    const double terminalWidth = metrics->cellWidth * terminal.cols();
    // A bitmap wider than the terminal is brought down to its full width, and the automatic height
    // follows in proportion: 1000 wide in 80 columns of 10 becomes 800.
    const ImageSizeRequest w = terminalWidth < width
                                   ? ImageSizeRequest{ImageSizeRequest::Kind::percent, 100}
                                   : ImageSizeRequest{};
    return insertImage(terminal, image, metrics, w, ImageSizeRequest{}, true);
}

bool createImage(Terminal& terminal, std::span<const std::uint8_t> data, ImageSizeRequest width,
                 ImageSizeRequest height, bool preserveAspectRatio,
                 const std::optional<ImageCellMetrics>& metrics) {
    if (!metrics || data.empty()) return false;
    // Neither the array nor the buffer copies the data, so it must stay alive until the read below
    // is done.
    QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data.data()),
                                               static_cast<qsizetype>(data.size()));
    QBuffer device(&bytes);
    device.open(QIODevice::ReadOnly);
    QImageReader reader(&device);
    reader.setAutoTransform(true);
    if (!reader.canRead()) return false;
    // A huge file is decoded at no more than the largest size it could be
    // shown at; Qt's allocation limit refuses the rest.
    const QSize size = reader.size();
    // Formats that cannot tell their size up front are read unscaled.
    if (size.isValid() && (size.width() > kMaximumImageDevicePixels ||
                           size.height() > kMaximumImageDevicePixels)) {
        reader.setScaledSize(size.scaled(static_cast<int>(kMaximumImageDevicePixels),
                                         static_cast<int>(kMaximumImageDevicePixels),
                                         Qt::KeepAspectRatio));
    }
    const QImage image = reader.read();
    if (image.isNull()) return false;
    return insertImage(terminal, image, metrics, width, height, preserveAspectRatio);
}

std::shared_ptr<render::CanvasImage> kittyImageFromRgba(std::span<const std::uint8_t> bytes,
                                                        int width, int height) {
    const std::optional<std::uint64_t> length = rgbaLength(width, height);
    if (!length || bytes.size() != *length) return nullptr;
    // The bytes are copied, so the image does not depend on the caller's span.
    return render::CanvasImage::make(width, height,
                                     std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
}

}  // namespace tervix
