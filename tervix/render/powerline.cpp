/*
 * Draws separators as filled paths instead of font glyphs, so that they reach the cell's edges
 * exactly. drawPowerlineGlyphs turns columns into rectangles and works out the device pixels per
 * point for the row; drawPowerlineShape snaps each rectangle to that grid and fills the seam
 * strip, then the shape.
 */
#include "tervix/render/powerline.h"

#include <cmath>

namespace tervix::render {

std::optional<PowerlineGlyph> powerlineGlyph(char32_t codePoint) {
    switch (codePoint) {
        case 0xE0B0:
            return PowerlineGlyph{true, false};
        case 0xE0B2:
            return PowerlineGlyph{false, false};
        case 0xE0B4:
            return PowerlineGlyph{true, true};
        case 0xE0B6:
            return PowerlineGlyph{false, true};
        default:
            return std::nullopt;
    }
}

std::optional<FrameRect> powerlineDevicePixelJoinRect(char32_t codePoint, const FrameRect& cell) {
    const auto glyph = powerlineGlyph(codePoint);
    if (!glyph) return std::nullopt;
    const double minX = std::min(cell.left(), cell.right());
    const double maxX = std::max(cell.left(), cell.right());
    // The strip lies just outside the flat side: for a cell from 10 to 18 it covers 9 to 10 when
    // pointing right and 18 to 19 when pointing left.
    return FrameRect{glyph->pointsRight ? minX - 1 : maxX, cell.y, 1, cell.height};
}

void drawPowerlineShape(Canvas& canvas, char32_t codePoint, const FrameRect& cell, double dx,
                        double dy, FrameColor color) {
    const auto glyph = powerlineGlyph(codePoint);
    if (!glyph || !(dx > 0) || !(dy > 0)) return;
    // Rounding outward leaves no partly covered pixels at the edges: a left edge of 10.3 at 2
    // pixels per point is 20.6, goes down to 20 and becomes 10.
    const double left = std::floor(cell.left() * dx) / dx;
    const double right = std::ceil(cell.right() * dx) / dx;
    const double top = std::floor(cell.top() * dy) / dy;
    const double bottom = std::ceil(cell.bottom() * dy) / dy;
    const double base = glyph->pointsRight ? left : right;
    const double tip = glyph->pointsRight ? right : left;

    Path path;
    path.moveTo({base, bottom});
    if (glyph->isRounded) {
        // Halfway along the cubic the two control points together weigh 3/4, so placing them at
        // 4/3 of the width makes the curve just touch the tip.
        const double control = base + (tip - base) * 4.0 / 3.0;
        path.cubicTo({control, bottom}, {control, top}, {base, top});
    } else {
        const double middle = std::round((bottom + top) * 0.5 * dy) / dy;
        path.lineTo({tip, middle});
        path.lineTo({base, top});
    }
    path.close();

    canvas.save();
    canvas.setAntialiasing(false);
    // One device pixel wide, on the neighbour's side of the flat edge.
    const double stripX = glyph->pointsRight ? left - 1 / dx : right;
    canvas.fillRect({stripX, top, 1 / dx, bottom - top}, color);
    canvas.setAntialiasing(true);
    canvas.fillPath(path, color, FillRule::nonZero);
    canvas.restore();
}

void drawPowerlineGlyphs(Canvas& canvas, std::span<const PowerlineRenderItem> items,
                         FramePoint lineOrigin, BufferLine::RenderLineMode mode, FrameSize cell) {
    if (items.empty()) return;
    const double s = canvas.scale();
    using Mode = BufferLine::RenderLineMode;
    // Every mode but single is twice as wide, and only the two double-height halves are also twice
    // as tall: at scale 1.5 a doubled row has 3 device pixels per point across.
    const double dx = mode == Mode::single ? s : 2 * s;
    const double dy = (mode == Mode::doubledTop || mode == Mode::doubledDown) ? 2 * s : s;
    if (!(dx > 0) || !(dy > 0)) return;
    for (const PowerlineRenderItem& item : items) {
        if (!powerlineGlyph(item.codePoint)) continue;
        const FrameRect rect{lineOrigin.x + cell.width * item.column, lineOrigin.y,
                         cell.width * item.columnWidth, cell.height};
        drawPowerlineShape(canvas, item.codePoint, rect, dx, dy, item.foregroundColor);
    }
}

}  // namespace tervix::render
