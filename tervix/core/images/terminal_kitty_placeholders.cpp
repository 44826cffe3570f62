// Kitty Unicode placeholders on the screen: each visible placeholder cell
// decoded and fitted into its virtual placement's grid, as the piece of the
// image that cell shows.
#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "tervix/core/frame/kitty_placeholder.h"
#include "tervix/core/terminal/terminal.h"

namespace tervix {

// Returns one piece per visible placeholder cell that shows part of an image. Destinations are in
// pixels from the top left of the visible rows, sources in image pixels. Each cell is worked out
// independently, so text that overwrites some placeholders leaves the other pieces unchanged.
std::vector<TerminalKittyPlaceholderPlacement> Terminal::visibleKittyPlaceholderPlacements(
    const KittyGraphicsRenderSnapshot& snapshot, int cellWidth, int cellHeight) {
    std::vector<TerminalKittyPlaceholderPlacement> pieces;
    if (cellWidth <= 0 || cellHeight <= 0) return pieces;
    // Virtual placements by image, in the snapshot's order (z, then insertion).
    std::unordered_map<std::uint32_t, std::vector<const KittyGraphicsRenderPlacement*>> byImage;
    for (const KittyGraphicsRenderPlacement& p : snapshot.placements)
        if (p.isVirtual) byImage[p.imageId].push_back(&p);
    if (byImage.empty()) return pieces;

    const double cw = cellWidth, ch = cellHeight;
    Buffer& b = *buffer_;
    std::vector<std::uint32_t> scalars;
    for (int row = 0; row < rows_; ++row) {
        const int index = b.yDisp() + row;
        if (index >= b.lines().count()) break;
        const BufferLine& line = b.lines()[index];
        // Starts empty on every row and is cleared by any other character or a failed decode, so
        // decode is given a left neighbour only when that neighbour is a valid placeholder
        // directly beside the cell.
        std::optional<KittyPlaceholderCell> previous;
        Attribute previousAttribute;
        const int end = std::min(line.count(), cols_);
        for (int col = 0; col < end; ++col) {
            const CharData cell = line[col];
            if (cell.code != static_cast<std::int32_t>(kittyPlaceholderCharacter)) {
                previous.reset();
                continue;
            }
            scalars.clear();
            if (cell.graphemeScalarValues) {
                scalars = *cell.graphemeScalarValues;
            } else {
                // Without stored scalars the cell holds the bare placeholder and no combining
                // marks.
                scalars.push_back(kittyPlaceholderCharacter);
            }
            const auto decoded =
                KittyPlaceholder::decode(scalars, cell.attribute, row, col, previous,
                                         previous ? &previousAttribute : nullptr);
            previous = decoded;
            previousAttribute = cell.attribute;
            if (!decoded) continue;
            const auto candidates = byImage.find(decoded->imageId);
            if (candidates == byImage.end()) continue;
            const KittyGraphicsRenderPlacement* match = nullptr;
            for (const KittyGraphicsRenderPlacement* p : candidates->second) {
                // Placement 0 accepts any virtual placement of the image, and the first in
                // snapshot order whose grid holds the cell wins. Positions count from zero, so a
                // grid of 4 columns covers 0 to 3.
                if ((decoded->placementId == 0 || p->placementId == decoded->placementId) &&
                    p->geometry.columns > decoded->placeholderCol &&
                    p->geometry.rows > decoded->placeholderRow) {
                    match = p;
                    break;
                }
            }
            if (!match || !snapshot.imagesById.contains(match->imageId)) continue;
            const KittyGraphicsPixelRect& source = match->visibleSource;
            if (source.width <= 0 || source.height <= 0) continue;
            const double gridW = cw * match->geometry.columns, gridH = ch * match->geometry.rows;
            // The smaller ratio keeps the aspect. With cells of 10x20 and a 4x2 grid, the grid is
            // 40x40; a source of 80x40 gets scale 0.5, is drawn 40x20 and is centred with 10
            // pixels free above and below.
            const double scale = std::min(gridH / source.height, gridW / source.width);
            // Written as a negation so that NaN is rejected too.
            if (!(scale > 0) || !std::isfinite(scale)) continue;
            const double fittedW = scale * source.width, fittedH = scale * source.height;
            // Stepping back by the cell's place in the grid finds the grid's corner, so all cells
            // of one grid agree on where the image starts.
            const double x0 =
                cw * (col - decoded->placeholderCol) + match->pixelOffsetX + (gridW - fittedW) / 2;
            const double y0 =
                ch * (row - decoded->placeholderRow) + match->pixelOffsetY + (gridH - fittedH) / 2;
            const double left = std::max(x0, cw * col),
                         right = std::min(x0 + fittedW, cw * (col + 1));
            const double top = std::max(y0, ch * row),
                         bottom = std::min(y0 + fittedH, ch * (row + 1));
            // Cells lying wholly in the free margin around the fitted image give no piece.
            if (!(right > left) || !(bottom > top)) continue;
            TerminalKittyPlaceholderPlacement& piece = pieces.emplace_back();
            piece.imageId = match->imageId;
            piece.token = match->token;
            piece.insertionOrder = match->insertionOrder;
            piece.destination = {left, top, right - left, bottom - top};
            // Dividing by the scale leads back to image pixels. In the 80x40 example the grid's
            // first cell is covered from y 10 to 20, so its 10x10 destination shows a 20x20 source
            // from the image's corner.
            piece.source = {(left - x0) / scale + source.x, (top - y0) / scale + source.y,
                            (right - left) / scale, (bottom - top) / scale};
        }
    }
    return pieces;
}

}  // namespace tervix
