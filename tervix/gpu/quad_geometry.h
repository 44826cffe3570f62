// The geometry the row builder places records with: clipping a quad (and
// its texture coordinates) to a rectangle, a row's double-width and
// double-height transform, image quads, underline and strikethrough
// rectangles in their five styles, and the kitty image conversions.
// Drawable pixels, y upwards.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "tervix/core/frame/frame_geometry.h"
#include "tervix/core/storage/attribute.h"
#include "tervix/core/storage/buffer_line.h"
#include "tervix/gpu/gpu_records.h"

namespace tervix::gpu {

struct ClipRect {
    float minX = 0, minY = 0, maxX = 0, maxY = 0;
};

struct QuadRect {
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    friend bool operator==(const QuadRect&, const QuadRect&) = default;
};
struct TexturedQuad {
    QuadRect rect;
    float u0 = 0, v0 = 0, u1 = 0, v1 = 0;
    friend bool operator==(const TexturedQuad&, const TexturedQuad&) = default;
};

std::optional<QuadRect> clipRect(QuadRect rect, const std::optional<ClipRect>& clip);
std::optional<TexturedQuad> clipRect(const TexturedQuad& quad, const std::optional<ClipRect>& clip);

// Doubles x in any mode but single; stretches y about pivotY for the
// double-height halves; edges reordered.
struct LineTransform {
    BufferLine::RenderLineMode mode = BufferLine::RenderLineMode::single;
    double pivotY = 0;
    QuadRect apply(double x0, double y0, double x1, double y1) const;
};

// rect in points, uv the texture rectangle; six vertices of colour 1.
std::optional<ImageDraw> imageDraw(GpuTextureId texture, const FrameRect& rect, const FrameRect& uv,
                                   const LineTransform& transform,
                                   const std::optional<ClipRect>& clip, double scale);

// One underline line centred on yCenter (pixels) from x0 to x1.
void appendUnderlineSegments(double x0, double x1, double yCenter, double thickness, Float4 color,
                             UnderlineStyle style, double patternScale,
                             const LineTransform& transform, const std::optional<ClipRect>& clip,
                             std::vector<ColorCell>& output);

// Straight RGBA to premultiplied ((c x a + 127) / 255), rows flipped when
// asked and the data is exactly width x height x 4 bytes with two rows or more.
std::vector<std::uint8_t> kittyPremultipliedRGBA(const std::vector<std::uint8_t>& rgba,
                                                 std::optional<int> width,
                                                 std::optional<int> height, bool flipVertically);

// The texture side lengths an image gets on a device whose textures are at
// most maxSide on a side: its own when they fit, else scaled down to fit,
// aspect kept (each side at least 1).
std::pair<int, int> kittyTextureSize(int width, int height, int maxSide);

// The same conversion into a smaller image of targetWidth x targetHeight:
// each target pixel the mean of the premultiplied source pixels that fall
// in it, rows flipped. rgba is width x height x 4 bytes; the target is no
// larger than the source.
std::vector<std::uint8_t> kittyPremultipliedRGBAScaled(const std::vector<std::uint8_t>& rgba,
                                                       int width, int height, int targetWidth,
                                                       int targetHeight);

FrameRect kittyAspectFitRect(FrameSize imageSize, const FrameRect& rect);

struct KittyVirtualGeometry {
    FrameRect imageRect, visibleRect, uvRect;
};
// A Unicode-placeholder cell's part of a kitty image (rectangles y up).
std::optional<KittyVirtualGeometry> kittyVirtualImageGeometry(
    double sourceX, double sourceY, double sourceWidth, double sourceHeight, int textureWidth,
    int textureHeight, const FrameRect& placementRect, const FrameRect& cellRect, double scale);

}  // namespace tervix::gpu
