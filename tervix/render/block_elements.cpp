/*
 * Turns block element characters into filled rectangles instead of font glyphs. blockElementRects
 * looks a character up in a constant table of rectangles measured in eighths of a cell, and
 * drawBlockElements scales the rectangles carried by each item to the item's place in the row.
 * Shades are full-cell rectangles with reduced opacity, not dot patterns. Without antialiasing the
 * edges are moved outward to whole device pixels.
 */
#include "tervix/render/block_elements.h"

#include <array>
#include <cmath>

namespace tervix::render {

double blockAlphaValue(BlockAlpha alpha) {
    switch (alpha) {
        case BlockAlpha::full:
            return 1.0;
        case BlockAlpha::dark:
            return 0.75;
        case BlockAlpha::medium:
            return 0.5;
        case BlockAlpha::light:
            return 0.25;
    }
    // Reached only by a value that is none of the enumerators; it is then drawn opaque.
    return 1.0;
}

// Exact comparison works for the results of blockAlphaValue because 1, 0.75, 0.5 and 0.25 have
// exact binary forms. A nearby value such as 0.74 gives nullopt.
std::optional<BlockAlpha> blockAlphaFromValue(double value) {
    if (value == 1.0) return BlockAlpha::full;
    if (value == 0.75) return BlockAlpha::dark;
    if (value == 0.5) return BlockAlpha::medium;
    if (value == 0.25) return BlockAlpha::light;
    return std::nullopt;
}

namespace {

using R = BlockElementRect;
constexpr BlockAlpha F = BlockAlpha::full;

// Only the first count rectangles are meaningful; three are enough for the quadrant characters
// that leave one quarter open.
struct Entry {
    std::array<R, 3> rects;
    std::uint8_t count;
};

// x0, x1, y0, y1 in eighths.
constexpr std::array<Entry, 32> table{{
    {{{{0, 8, 0, 4, F}}}, 1},                                    // 2580 upper half
    {{{{0, 8, 7, 8, F}}}, 1},                                    // 2581
    {{{{0, 8, 6, 8, F}}}, 1},                                    // 2582
    {{{{0, 8, 5, 8, F}}}, 1},                                    // 2583
    {{{{0, 8, 4, 8, F}}}, 1},                                    // 2584 lower half
    {{{{0, 8, 3, 8, F}}}, 1},                                    // 2585
    {{{{0, 8, 2, 8, F}}}, 1},                                    // 2586
    {{{{0, 8, 1, 8, F}}}, 1},                                    // 2587
    {{{{0, 8, 0, 8, F}}}, 1},                                    // 2588 full block
    {{{{0, 7, 0, 8, F}}}, 1},                                    // 2589
    {{{{0, 6, 0, 8, F}}}, 1},                                    // 258A
    {{{{0, 5, 0, 8, F}}}, 1},                                    // 258B
    {{{{0, 4, 0, 8, F}}}, 1},                                    // 258C left half
    {{{{0, 3, 0, 8, F}}}, 1},                                    // 258D
    {{{{0, 2, 0, 8, F}}}, 1},                                    // 258E
    {{{{0, 1, 0, 8, F}}}, 1},                                    // 258F
    {{{{4, 8, 0, 8, F}}}, 1},                                    // 2590 right half
    {{{{0, 8, 0, 8, BlockAlpha::light}}}, 1},                    // 2591 light shade
    {{{{0, 8, 0, 8, BlockAlpha::medium}}}, 1},                   // 2592 medium shade
    {{{{0, 8, 0, 8, BlockAlpha::dark}}}, 1},                     // 2593 dark shade
    {{{{0, 8, 0, 1, F}}}, 1},                                    // 2594
    {{{{7, 8, 0, 8, F}}}, 1},                                    // 2595
    {{{{0, 4, 4, 8, F}}}, 1},                                    // 2596
    {{{{4, 8, 4, 8, F}}}, 1},                                    // 2597
    {{{{0, 4, 0, 4, F}}}, 1},                                    // 2598
    {{{{0, 4, 0, 4, F}, {0, 4, 4, 8, F}, {4, 8, 4, 8, F}}}, 3},  // 2599
    {{{{0, 4, 0, 4, F}, {4, 8, 4, 8, F}}}, 2},                   // 259A
    {{{{0, 4, 0, 4, F}, {4, 8, 0, 4, F}, {0, 4, 4, 8, F}}}, 3},  // 259B
    {{{{0, 4, 0, 4, F}, {4, 8, 0, 4, F}, {4, 8, 4, 8, F}}}, 3},  // 259C
    {{{{4, 8, 0, 4, F}}}, 1},                                    // 259D
    {{{{4, 8, 0, 4, F}, {0, 4, 4, 8, F}}}, 2},                   // 259E
    {{{{4, 8, 0, 4, F}, {0, 4, 4, 8, F}, {4, 8, 4, 8, F}}}, 3},  // 259F
}};

}  // namespace

std::span<const BlockElementRect> blockElementRects(char32_t codePoint) {
    if (codePoint < 0x2580 || codePoint > 0x259F) return {};
    // The table is indexed by distance from U+2580, so entries must stay in code point order with
    // no gaps. The returned span points into static storage and stays valid for the whole run of
    // the program.
    const Entry& e = table[codePoint - 0x2580];
    return {e.rects.data(), e.count};
}

void drawBlockElements(Canvas& canvas, std::span<const BlockElementRenderItem> items,
                       FramePoint lineOrigin, FrameSize cell, bool antialias) {
    // The negated comparisons also reject NaN sizes, which a plain test for <= 0 would let
    // through.
    if (items.empty() || !(cell.width > 0) || !(cell.height > 0)) return;
    canvas.save();
    canvas.setAntialiasing(antialias);
    const double s = canvas.scale();
    const double top = lineOrigin.y;
    const double eighthHeight = cell.height * 0.125;
    for (const BlockElementRenderItem& item : items) {
        const double x = lineOrigin.x + cell.width * item.column;
        // The eighths span the item's full width: with 10-unit cells and columnWidth 2 an eighth
        // is 2.5 units, so a left half covers 10 units.
        const double eighthWidth = cell.width * item.columnWidth * 0.125;
        for (const BlockElementRect& r : item.rects) {
            double left = x + eighthWidth * r.x0, right = x + eighthWidth * r.x1;
            double upper = top + eighthHeight * r.y0, lower = top + eighthHeight * r.y1;
            // Rounding left and top down and right and bottom up can only enlarge a rectangle. At
            // scale 1 a left half in a 9-unit cell at x 0 ends at 4.5 and is widened to 5. A scale
            // of zero skips this step, which divides by it.
            if (!antialias && s > 0) {
                left = std::floor(left * s) / s;
                upper = std::floor(upper * s) / s;
                right = std::ceil(right * s) / s;
                lower = std::ceil(lower * s) / s;
            }
            const double width = std::max(0.0, right - left), height = std::max(0.0, lower - upper);
            if (!(width > 0) || !(height > 0)) continue;
            // The shade multiplies the text colour's own opacity: a medium shade in a colour of
            // alpha 0.8 is filled at 0.4.
            const double alpha =
                std::clamp(item.foregroundColor.alpha * blockAlphaValue(r.alpha), 0.0, 1.0);
            canvas.fillRect({left, upper, width, height},
                            withAlpha(item.foregroundColor, alpha));
        }
    }
    canvas.restore();
}

}  // namespace tervix::render
