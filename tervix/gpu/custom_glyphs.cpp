/*
 * Rasterises a single box-drawing, block or Powerline character into a pixel buffer. The code
 * point is sorted into one of three families, the matching shape routine draws it through a
 * QPainterCanvas onto a transparent QImage, and the pixels are copied out tightly packed.
 */
#include "tervix/gpu/custom_glyphs.h"

#include <QImage>

#include <cstring>

#include "tervix/render/block_elements.h"
#include "tervix/render/box_drawing.h"
#include "tervix/render/powerline.h"
#include "tervix/render/qpainter_canvas.h"

namespace tervix::gpu {

// Asks the shape table itself rather than testing a range, so this answer and the drawing below
// cannot disagree.
bool isSolidPowerline(std::uint32_t codePoint) {
    return render::powerlineGlyph(static_cast<char32_t>(codePoint)).has_value();
}

std::optional<std::vector<std::uint8_t>> renderCustomGlyphBitmap(std::uint32_t codePoint, int width,
                                                                 int height, double scale,
                                                                 int baseThicknessPx,
                                                                 bool antiAlias) {
    if (width <= 0 || height <= 0) return std::nullopt;
    const bool box = codePoint >= 0x2500 && codePoint <= 0x257F;
    const bool block = codePoint >= 0x2580 && codePoint <= 0x259F;
    const bool powerline = isSolidPowerline(codePoint);
    if (!box && !block && !powerline) return std::nullopt;
    // A code point within the block range that yields no rectangles is refused instead of
    // returning a blank bitmap.
    if (block && render::blockElementRects(static_cast<char32_t>(codePoint)).empty())
        return std::nullopt;
    // ARGB32 premultiplied is blue, green, red, alpha in memory here.
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) return std::nullopt;
    image.fill(Qt::transparent);
    // With a zero or negative scale nothing is drawn, yet a fully transparent bitmap of the
    // requested size is still returned.
    if (scale > 0) {
        render::GlyphImageCache unusedGlyphs;
        render::QPainterCanvas canvas(image, scale, unusedGlyphs);
        // The shapes are laid out in points: 18 x 36 pixels at scale 2 make a cell of 9 x 18.
        const double w = width / scale, h = height / scale;
        const FrameColor white{1, 1, 1, 1};
        if (box) {
            // Box lines ignore antiAlias; only the block branch passes it on.
            canvas.setAntialiasing(false);
            render::drawBoxDrawing(canvas, static_cast<char32_t>(codePoint), {0, 0}, w, h, scale,
                                   white, baseThicknessPx);
        } else if (block) {
            const render::BlockElementRenderItem item{
                0, 1, static_cast<char32_t>(codePoint),
                render::blockElementRects(static_cast<char32_t>(codePoint)), white};
            render::drawBlockElements(canvas, {&item, 1}, {0, 0}, {w, h}, antiAlias);
        } else {
            // The seam strip falls outside the bitmap; the row adds its own.
            render::drawPowerlineShape(canvas, static_cast<char32_t>(codePoint), {0, 0, w, h},
                                       scale, scale, white);
        }
    }
    std::vector<std::uint8_t> out(static_cast<std::size_t>(width) * height * 4);
    // Copying by scan line keeps the output rows exactly width * 4 bytes apart, whatever the
    // image's stride.
    for (int y = 0; y < height; ++y)
        std::memcpy(&out[static_cast<std::size_t>(y) * width * 4], image.constScanLine(y),
                    static_cast<std::size_t>(width) * 4);
    return out;
}

}  // namespace tervix::gpu
