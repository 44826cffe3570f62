/*
 * Works out which columns of a row are selected, and builds the render context with its colours
 * and an identity hash. The text builder keeps its caches for as long as that identity stays the
 * same, so the hash has to be computed once the fonts and colours are in place.
 */
#include "tervix/render/render_context.h"

#include "tervix/core/storage/color.h"
#include "tervix/core/terminal/terminal.h"
#include "tervix/render/object_ids.h"

namespace tervix::render {

Rgba toRgba(const tervix::Color& c) {
    return {c.red / 65535.0f, c.green / 65535.0f, c.blue / 65535.0f, 1.0f};
}

std::optional<SnapshotSelectionResolver::Columns> SnapshotSelectionResolver::columns(
    long long r) const {
    if (!selectionActive) return std::nullopt;
    // An end on the last column is pushed one further so that cell is included: with 80 columns,
    // 79 becomes 80, while 40 stays 40 and is left out.
    auto edge = [&](int c) { return c == cols - 1 ? c + 1 : c; };
    int lower = 0, upper = 0;
    if (startRow == endRow) {
        if (startRow != r || startCol == endCol) return std::nullopt;
        if (startCol < endCol) {
            lower = startCol;
            upper = edge(endCol);
        } else {
            lower = endCol;
            upper = startCol;
        }
    } else if (startRow < endRow) {
        if (r == startRow) {
            lower = startCol;
            upper = cols;
        } else if (r > startRow && r < endRow) {
            // Rows strictly between the two ends are selected in full, with lower still 0.
            upper = cols;
        } else if (r == endRow) {
            upper = edge(endCol);
        } else {
            return std::nullopt;
        }
    } else {
        if (r == endRow) {
            lower = endCol;
            upper = cols;
        } else if (r > endRow && r < startRow) {
            upper = cols;
        } else if (r == startRow) {
            upper = edge(startCol);
        } else {
            return std::nullopt;
        }
    }
    lower = std::clamp(lower, 0, cols);
    upper = std::min(upper, cols);
    if (upper <= lower) return std::nullopt;
    return Columns{lower, upper};
}

void SnapshotRenderContext::computeIdentity() {
    // Each value is xored in and then multiplied, so order counts. The selection, blink phase and
    // link highlight are not hashed; the row builder reads those afresh for each row. Changing a
    // hashed field later calls for computing this again.
    std::uint64_t h = 1469598103934665603ull;
    auto add = [&](std::uint64_t v) { h = (h ^ v) * 1099511628211ull; };
    if (fonts) {
        add(fonts->normal()->id());
        add(fonts->bold()->id());
        add(fonts->italic()->id());
        add(fonts->boldItalic()->id());
    }
    for (const Rgba& c : {effectiveForegroundColor, effectiveBackgroundColor,
                          selectedTextBackgroundColor, selectedTextForegroundColor})
        add(c.argb32());
    for (const Rgba& c : ansiColors) add(c.argb32());
    if (glyphFallbackProvider) {
        add(ObjectIds::of(glyphFallbackProvider));
        add(glyphFallbackProvider->generation());
    }
    // One bit per flag, so each combination gives a different number: the first and third alone
    // give 5.
    add(std::uint64_t{customBlockGlyphs} | std::uint64_t{useBrightColors} << 1 |
        std::uint64_t{antiAliasCustomBlockGlyphs} << 2);
    identity = h;
}

SnapshotRenderContext makeRenderContext(const Terminal& terminal, std::shared_ptr<FontSet> fonts) {
    SnapshotRenderContext context;
    // Read before the next line moves the fonts away.
    context.cell = fonts ? fonts->cell() : CellDimension{};
    context.fonts = std::move(fonts);
    Rgba fg = toRgba(terminal.foregroundColor());
    Rgba bg = toRgba(terminal.backgroundColor());
    // Reverse video (DECSCNM) swaps the two defaults for the whole screen.
    context.reverseColorsActive = terminal.modes().reverseColors();
    if (context.reverseColorsActive) std::swap(fg, bg);
    context.effectiveForegroundColor = fg;
    context.effectiveBackgroundColor = bg;
    context.selectedTextBackgroundColor = Rgba{0.26f, 0.42f, 0.75f, 1};
    context.selectedTextForegroundColor = Rgba{1, 1, 1, 1};
    for (const Color& c : terminal.ansiColors()) context.ansiColors.push_back(toRgba(c));
    context.cols = terminal.cols();
    context.selection.cols = terminal.cols();
    // Must follow the font and colour assignments above, which it hashes.
    context.computeIdentity();
    return context;
}

}  // namespace tervix::render
