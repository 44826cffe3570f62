/*
 * Turns one glyph of a font into the premultiplied BGRA bitmap an atlas stores. The font face
 * delivers either colour pixels or a one-byte coverage mask; colour pixels are copied, or
 * resampled when their pixelScale differs from 1, and a mask is widened to four equal bytes. Input
 * without usable pixels gives the default result, whose kind is empty. The rasteriser keeps no
 * state between calls apart from the fontSmoothing flag it passes on.
 */
#include "tervix/gpu/glyph_rasterizer.h"

#include <algorithm>
#include <cmath>

namespace tervix::gpu {

// Each target pixel is the mean of the source area beneath it, partly covered pixels counting by
// their overlap. Going from 3 columns to 2, target column 0 spans 0 to 1.5, so source column 0
// weighs 1, column 1 weighs 0.5, and the sum is divided by 1.5. Averaging the channels
// independently is right because the colours are premultiplied.
std::vector<std::uint8_t> scaleBGRA(const std::vector<std::uint8_t>& pixels, int width, int height,
                                    int newWidth, int newHeight) {
    std::vector<std::uint8_t> out(static_cast<std::size_t>(newWidth) * newHeight * 4, 0);
    if (width <= 0 || height <= 0 || newWidth <= 0 || newHeight <= 0) return out;
    const double kx = static_cast<double>(width) / newWidth;
    const double ky = static_cast<double>(height) / newHeight;
    for (int ty = 0; ty < newHeight; ++ty) {
        const double sy0 = ty * ky, sy1 = (ty + 1) * ky;
        for (int tx = 0; tx < newWidth; ++tx) {
            const double sx0 = tx * kx, sx1 = (tx + 1) * kx;
            double sum[4] = {0, 0, 0, 0}, area = 0;
            for (int sy = static_cast<int>(sy0);
                 sy < std::min(height, static_cast<int>(std::ceil(sy1))); ++sy) {
                const double wy = std::min<double>(sy + 1, sy1) - std::max<double>(sy, sy0);
                if (wy <= 0) continue;
                for (int sx = static_cast<int>(sx0);
                     sx < std::min(width, static_cast<int>(std::ceil(sx1))); ++sx) {
                    const double wx = std::min<double>(sx + 1, sx1) - std::max<double>(sx, sx0);
                    if (wx <= 0) continue;
                    const std::uint8_t* p =
                        &pixels[(static_cast<std::size_t>(sy) * width + sx) * 4];
                    for (int c = 0; c < 4; ++c)
                        sum[c] += p[c] * wx * wy;
                    area += wx * wy;
                }
            }
            std::uint8_t* o = &out[(static_cast<std::size_t>(ty) * newWidth + tx) * 4];
            if (area > 0)
                for (int c = 0; c < 4; ++c)
                    o[c] =
                        static_cast<std::uint8_t>(std::clamp(std::lround(sum[c] / area), 0L, 255L));
        }
    }
    return out;
}

GlyphRasterizationResult GlyphRasterizer::rasterize(const render::FontFace& font,
                                                    std::uint32_t glyph,
                                                    const GlyphMetrics& metrics) const {
    // Written as negated comparisons so that NaN is turned away too; infinity passes a comparison
    // with zero and needs the isfinite test.
    if (!(metrics.inkWidth > 0) || !(metrics.inkHeight > 0) || !(metrics.fontSize > 0) ||
        !std::isfinite(metrics.fontSize))
        return {};
    const render::GlyphBitmap raw = font.rasterize(glyph, metrics.fontSize, fontSmoothing);
    if (raw.width <= 0 || raw.height <= 0) return {};
    GlyphBitmap out;
    out.isColor = raw.color;
    if (raw.color) {
        if (raw.pixels.size() != static_cast<std::size_t>(raw.width) * raw.height * 4) return {};
        if (raw.pixelScale != 1 && raw.pixelScale > 0) {
            // A fixed strike: brought to the wanted size before the atlas
            // takes it, so the atlas holds pixels as they are drawn.
            const double k = raw.pixelScale;
            // A side that would round to 0 becomes 1: a height of 2 at scale 0.2 gives 0.4, hence
            // one row.
            out.width = std::max(1, static_cast<int>(std::lround(raw.width * k)));
            out.height = std::max(1, static_cast<int>(std::lround(raw.height * k)));
            out.bearingX = static_cast<int>(std::lround(raw.left * k));
            // The face gives the top edge above the origin, the atlas wants the bottom one: top 80
            // and height 100 at scale 0.2 give -4.
            out.bearingY = static_cast<int>(std::lround((raw.top - raw.height) * k));
            out.pixels = scaleBGRA(raw.pixels, raw.width, raw.height, out.width, out.height);
        } else {
            out.width = raw.width;
            out.height = raw.height;
            out.bearingX = raw.left;
            out.bearingY = raw.top - raw.height;
            out.pixels = raw.pixels;
        }
        return {GlyphRasterizationKind::bitmap, std::move(out)};
    }
    if (raw.pixels.size() != static_cast<std::size_t>(raw.width) * raw.height) return {};
    out.width = raw.width;
    out.height = raw.height;
    out.bearingX = raw.left;
    out.bearingY = raw.top - raw.height;
    out.pixels.resize(raw.pixels.size() * 4);
    bool anyInk = false;
    for (std::size_t i = 0; i < raw.pixels.size(); ++i) {
        const std::uint8_t c = raw.pixels[i];
        anyInk = anyInk || c != 0;
        out.pixels[i * 4] = out.pixels[i * 4 + 1] = out.pixels[i * 4 + 2] = out.pixels[i * 4 + 3] =
            c;
    }
    // A mask can have a size and still be zero throughout; it counts as empty, like a glyph
    // without a bitmap.
    if (!anyInk) return {};
    return {GlyphRasterizationKind::bitmap, std::move(out)};
}

}  // namespace tervix::gpu
