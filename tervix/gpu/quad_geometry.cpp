/*
 * Computes the rectangles, texture coordinates and pixels that the renderer's quads are made of.
 * Underlines and images are laid out in undoubled line coordinates, then passed through
 * LineTransform for double-width and double-height lines, and clipped last, so clip rectangles are
 * in final drawable pixels. The kitty functions prepare image pixels, premultiplied and with rows
 * turned over where asked, and work out which part of an image falls on a cell. Everything here
 * depends on its arguments alone.
 */
#include "tervix/gpu/quad_geometry.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tervix::gpu {

std::optional<QuadRect> clipRect(QuadRect r, const std::optional<ClipRect>& clip) {
    if (!clip) return r;
    r.x0 = std::max(r.x0, clip->minX);
    r.y0 = std::max(r.y0, clip->minY);
    r.x1 = std::min(r.x1, clip->maxX);
    r.y1 = std::min(r.y1, clip->maxY);
    // Rectangles that merely touch the clip edge have no area and are dropped.
    if (r.x1 <= r.x0 || r.y1 <= r.y0) return std::nullopt;
    return r;
}

// Cuts the texture range in the same proportion as the rectangle, so the visible part does not
// stretch: a quad from x 0 to 10 with u 0 to 1, clipped at x 4, starts at u 0.4.
std::optional<TexturedQuad> clipRect(const TexturedQuad& q, const std::optional<ClipRect>& clip) {
    if (!clip) return q;
    const float w = q.rect.x1 - q.rect.x0, h = q.rect.y1 - q.rect.y0;
    // The divisions below need a width and height above zero.
    if (!(w > 0) || !(h > 0)) return std::nullopt;
    const auto r = clipRect(q.rect, clip);
    if (!r) return std::nullopt;
    TexturedQuad out;
    out.rect = *r;
    out.u0 = q.u0 + (q.u1 - q.u0) * (r->x0 - q.rect.x0) / w;
    out.u1 = q.u0 + (q.u1 - q.u0) * (r->x1 - q.rect.x0) / w;
    out.v0 = q.v0 + (q.v1 - q.v0) * (r->y0 - q.rect.y0) / h;
    out.v1 = q.v0 + (q.v1 - q.v0) * (r->y1 - q.rect.y0) / h;
    return out;
}

QuadRect LineTransform::apply(double x0, double y0, double x1, double y1) const {
    using Mode = BufferLine::RenderLineMode;
    // Every mode but single doubles x about 0, the line's left origin.
    if (mode != Mode::single) {
        x0 *= 2;
        x1 *= 2;
    }
    // Height doubles about pivotY, which stays in place: with pivotY 20, the span 10 to 20 becomes
    // 0 to 20. The pivot thus decides which half of the doubled text lands on the line.
    if (mode == Mode::doubledTop || mode == Mode::doubledDown) {
        y0 = pivotY + (y0 - pivotY) * 2;
        y1 = pivotY + (y1 - pivotY) * 2;
    }
    // Ordering the edges lets callers pass them either way round; clipRect would take a reversed
    // rectangle for an empty one.
    return {static_cast<float>(std::min(x0, x1)), static_cast<float>(std::min(y0, y1)),
            static_cast<float>(std::max(x0, x1)), static_cast<float>(std::max(y0, y1))};
}

std::optional<ImageDraw> imageDraw(GpuTextureId texture, const FrameRect& rect, const FrameRect& uv,
                                   const LineTransform& transform,
                                   const std::optional<ClipRect>& clip, double scale) {
    TexturedQuad q;
    // Scaled to pixels before the transform, so pivotY must be in pixels as well. As the edges
    // come back sorted, v0 belongs to the lower y.
    q.rect = transform.apply(rect.left() * scale, rect.top() * scale, rect.right() * scale,
                             rect.bottom() * scale);
    q.u0 = static_cast<float>(uv.left());
    q.v0 = static_cast<float>(uv.top());
    q.u1 = static_cast<float>(uv.right());
    q.v1 = static_cast<float>(uv.bottom());
    if (clip) {
        const auto clipped = clipRect(q, clip);
        if (!clipped) return std::nullopt;
        q = *clipped;
    }
    const Float4 white{1, 1, 1, 1};
    const QuadRect& r = q.rect;
    ImageDraw draw;
    draw.texture = texture;
    // Two triangles in the corner order of kQuadCorners, with white leaving the image's colours
    // unchanged.
    draw.vertices = {{{r.x0, r.y0}, {q.u0, q.v0}, white}, {{r.x1, r.y0}, {q.u1, q.v0}, white},
                     {{r.x0, r.y1}, {q.u0, q.v1}, white}, {{r.x1, r.y0}, {q.u1, q.v0}, white},
                     {{r.x1, r.y1}, {q.u1, q.v1}, white}, {{r.x0, r.y1}, {q.u0, q.v1}, white}};
    return draw;
}

void appendUnderlineSegments(double x0, double x1, double yCenter, double thickness, Float4 color,
                             UnderlineStyle style, double patternScale,
                             const LineTransform& transform, const std::optional<ClipRect>& clip,
                             std::vector<ColorCell>& output) {
    const double h = thickness / 2;
    // Transforming before clipping makes patterns widen with a doubled line while the clip stays
    // in screen pixels.
    auto addSegment = [&](double a, double b, double lo, double hi) {
        const QuadRect t = transform.apply(a, lo, b, hi);
        std::optional<QuadRect> r = t;
        if (clip) r = clipRect(t, clip);
        if (!r) return;
        output.push_back({{r->x0, r->y0}, {r->x1 - r->x0, r->y1 - r->y0}, color});
    };
    switch (style) {
        case UnderlineStyle::none:
            return;
        case UnderlineStyle::single:
        case UnderlineStyle::double_:
            // Accepts the ends in either order; the patterned styles below draw nothing unless x0
            // is less than x1.
            addSegment(std::min(x0, x1), std::max(x0, x1), yCenter - h, yCenter + h);
            return;
        case UnderlineStyle::dotted:
        case UnderlineStyle::dashed: {
            // With thickness 1 and patternScale 2, m is 2: dots are 2 long every 6 pixels, dashes
            // 4 long every 8.
            const double m = std::max(thickness, patternScale);
            const double length = style == UnderlineStyle::dotted ? m : 2 * m;
            const double period = length + 2 * m;
            // A period of zero would keep x from advancing and the loop from ending.
            if (!(period > 0)) return;
            for (double x = x0; x < x1; x += period)
                addSegment(x, std::min(x1, x + length), yCenter - h, yCenter + h);
            return;
        }
        case UnderlineStyle::curly: {
            const double m = std::max(thickness, patternScale);
            // The wave is 4 * m long and sampled every m, so the steps sit at 0, +m, 0 and -m
            // around yCenter, starting afresh at x0.
            const double w = std::max(4 * thickness, 4 * patternScale);
            if (!(m > 0) || !(w > 0)) return;
            for (double x = x0; x < x1;) {
                const double s = std::sin((x - x0) / w * 2 * std::numbers::pi);
                const double next = std::min(x1, x + m);
                addSegment(x, next, yCenter + m * s - h, yCenter + m * s + h);
                x = next;
            }
            return;
        }
    }
}

std::vector<std::uint8_t> kittyPremultipliedRGBA(const std::vector<std::uint8_t>& rgba,
                                                 std::optional<int> width,
                                                 std::optional<int> height, bool flipVertically) {
    if (rgba.size() < 4) return rgba;
    // Flipping needs dimensions that match the byte count exactly; otherwise the rows keep their
    // order. One row has nothing to flip.
    const bool flip =
        flipVertically && width && height && *width >= 1 && *height >= 2 &&
        rgba.size() == static_cast<std::size_t>(*width) * static_cast<std::size_t>(*height) * 4;
    std::vector<std::uint8_t> out = flip ? std::vector<std::uint8_t>(rgba.size(), 0) : rgba;
    const std::size_t rowBytes = flip ? static_cast<std::size_t>(*width) * 4 : 0;
    for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
        const unsigned a = rgba[i + 3];
        std::size_t o = i;
        if (flip) {
            const std::size_t row = i / rowBytes, column = i % rowBytes;
            o = (static_cast<std::size_t>(*height) - 1 - row) * rowBytes + column;
        }
        // Adding 127 rounds to nearest: 201 at alpha 128 gives (25728 + 127) / 255 = 101, where
        // plain division would give 100.
        for (int c = 0; c < 3; ++c)
            out[o + c] = static_cast<std::uint8_t>((rgba[i + c] * a + 127) / 255);
        out[o + 3] = static_cast<std::uint8_t>(a);
    }
    return out;
}

// Shrinks to the device's largest side, keeping proportions: 4000 x 1000 with maxSide 2048 becomes
// 2048 x 512. A very thin image keeps at least one pixel, and maxSide below 1 means no limit.
std::pair<int, int> kittyTextureSize(int width, int height, int maxSide) {
    if (maxSide < 1 || (width <= maxSide && height <= maxSide)) return {width, height};
    const double s = static_cast<double>(maxSide) / std::max(width, height);
    auto side = [&](int length) {
        return std::clamp(static_cast<int>(std::lround(length * s)), 1, maxSide);
    };
    return {side(width), side(height)};
}

std::vector<std::uint8_t> kittyPremultipliedRGBAScaled(const std::vector<std::uint8_t>& rgba,
                                                       int width, int height, int targetWidth,
                                                       int targetHeight) {
    const std::size_t tw = static_cast<std::size_t>(targetWidth);
    const std::size_t th = static_cast<std::size_t>(targetHeight);
    const std::size_t w = static_cast<std::size_t>(width), h = static_cast<std::size_t>(height);
    std::vector<std::uint8_t> out(tw * th * 4, 0);
    // Shrinking only: with no more target than source pixels per side, each target pixel covers at
    // least one source pixel and n below cannot be zero. Other input yields transparent pixels.
    if (tw == 0 || th == 0 || tw > w || th > h || rgba.size() != w * h * 4) return out;
    // Per target column: the sums of colour x alpha and of alpha.
    std::vector<std::uint64_t> sums(tw * 4);
    for (std::size_t ty = 0; ty < th; ++ty) {
        // Integer bounds split the rows without gap or overlap: 5 rows into 2 gives 0 to 2 and 2
        // to 5.
        const std::size_t y0 = ty * h / th, y1 = (ty + 1) * h / th;
        std::fill(sums.begin(), sums.end(), 0);
        for (std::size_t y = y0; y < y1; ++y) {
            const std::uint8_t* row = rgba.data() + y * w * 4;
            for (std::size_t tx = 0; tx < tw; ++tx) {
                std::uint64_t* sum = sums.data() + tx * 4;
                for (std::size_t x = tx * w / tw; x < (tx + 1) * w / tw; ++x) {
                    const std::uint8_t* p = row + x * 4;
                    const unsigned a = p[3];
                    sum[0] += p[0] * a;
                    sum[1] += p[1] * a;
                    sum[2] += p[2] * a;
                    sum[3] += a;
                }
            }
        }
        // Rows flipped, as the unscaled conversion lays them out.
        std::uint8_t* target = out.data() + (th - 1 - ty) * tw * 4;
        for (std::size_t tx = 0; tx < tw; ++tx) {
            const std::uint64_t n = (y1 - y0) * ((tx + 1) * w / tw - tx * w / tw);
            const std::uint64_t* sum = sums.data() + tx * 4;
            // The sums hold colour times alpha, so dividing by 255 * n averages and premultiplies
            // in one step, and transparent pixels add no colour. Half the divisor is added for
            // rounding.
            for (int c = 0; c < 3; ++c)
                target[tx * 4 + c] = static_cast<std::uint8_t>((sum[c] + 255 * n / 2) / (255 * n));
            target[tx * 4 + 3] = static_cast<std::uint8_t>((sum[3] + n / 2) / n);
        }
    }
    return out;
}

// The smaller ratio fits both sides and the rest is split evenly: 100 x 50 in a 40 x 40 rectangle
// becomes 40 x 20, moved by 10 in y. A side that is not positive returns rect unchanged.
FrameRect kittyAspectFitRect(FrameSize size, const FrameRect& rect) {
    if (!(size.width > 0) || !(size.height > 0) || !(rect.width > 0) || !(rect.height > 0))
        return rect;
    const double s = std::min(rect.height / size.height, rect.width / size.width);
    const double w = size.width * s, h = size.height * s;
    return {rect.x + (rect.width - w) / 2, rect.y + (rect.height - h) / 2, w, h};
}

std::optional<KittyVirtualGeometry> kittyVirtualImageGeometry(
    double sx, double sy, double sw, double sh, int textureWidth, int textureHeight,
    const FrameRect& placementRect, const FrameRect& cellRect, double scale) {
    if (!(sw > 0) || !(sh > 0) || textureWidth <= 0 || textureHeight <= 0 || !(scale > 0))
        return std::nullopt;
    // The source size is divided by scale to bring it into the units of placementRect and
    // cellRect.
    const FrameRect image = kittyAspectFitRect({sw / scale, sh / scale}, placementRect);
    const double vx0 = std::max(image.left(), cellRect.left());
    const double vx1 = std::min(image.right(), cellRect.right());
    const double vy0 = std::max(image.top(), cellRect.top());
    const double vy1 = std::min(image.bottom(), cellRect.bottom());
    if (!(vx1 > vx0) || !(vy1 > vy0) || !(image.width > 0) || !(image.height > 0))
        return std::nullopt;
    // sy counts from the image's top, but the texture's rows are stored flipped: with
    // textureHeight 100, sy 10 and sh 30, the source begins at row 60.
    const double b = textureHeight - (sy + sh);
    // The visible edge's share of the fitted image picks the same share of the source rectangle,
    // so neighbouring cells join without a seam in the coordinates.
    const double u0 = (sx + (vx0 - image.left()) / image.width * sw) / textureWidth;
    const double u1 = (sx + (vx1 - image.left()) / image.width * sw) / textureWidth;
    const double v0 = (b + (vy0 - image.top()) / image.height * sh) / textureHeight;
    const double v1 = (b + (vy1 - image.top()) / image.height * sh) / textureHeight;
    return KittyVirtualGeometry{
        image, {vx0, vy0, vx1 - vx0, vy1 - vy0}, {u0, v0, u1 - u0, v1 - v0}};
}

}  // namespace tervix::gpu
