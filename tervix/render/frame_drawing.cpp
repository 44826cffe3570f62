/*
 * Turns a terminal snapshot into canvas calls, row by row. drawTerminalContents checks the fonts
 * and cell size, prunes the image cache, clears the dirty area and hands the rows it touches to
 * drawRow. drawRow sets up the row's scaling, has the text builder split the row into segments,
 * and places the image and shape drawing around its own background and glyph passes. Kitty pixels
 * come through kittyRenderImage, which crops a source once and then finds it in the placement
 * cache. The scratch vectors are members refilled during each row, so one object must not draw two
 * frames at once.
 */
#include "tervix/render/frame_drawing.h"

#include <algorithm>
#include <cmath>

#include "tervix/render/glyph_fallback.h"
#include "tervix/render/glyph_slot_fit.h"
#include "tervix/render/canvas_view_image.h"
#include "tervix/render/run_decorations.h"

namespace tervix::render {

namespace {

// Half of the lowest 32-bit value, -2^30. The comparison below is strict, so a zIndex equal to the
// limit still lands above the backgrounds.
constexpr std::int32_t belowBackgroundLimit = -1'073'741'824;

}  // namespace

KittyGraphicsRenderLayer kittyLayer(std::int32_t zIndex) {
    if (zIndex < belowBackgroundLimit) return KittyGraphicsRenderLayer::belowBackground;
    if (zIndex < 0) return KittyGraphicsRenderLayer::belowText;
    return KittyGraphicsRenderLayer::aboveText;
}

// The smaller of the two ratios wins, so neither side overflows, and the spare room is split
// evenly. A 200 by 100 image in a 100 by 100 rect at the origin gets scale 0.5 and becomes 100 by
// 50 at y 25.
FrameRect kittyAspectFitRect(FrameSize imageSize, const FrameRect& rect) {
    if (!(imageSize.width > 0) || !(imageSize.height > 0)) return rect;
    const double scale = std::min(rect.width / imageSize.width, rect.height / imageSize.height);
    const double width = imageSize.width * scale, height = imageSize.height * scale;
    return {rect.x + (rect.width - width) / 2, rect.y + (rect.height - height) / 2, width, height};
}

// The region's upper edge is y + height above the bottom, so that sum is what is taken from the
// view height: y 10 and height 20 in a view 100 high give a canvas y of 70.
FrameRect canvasRect(const FrameRect& region, double viewHeight) {
    return {region.x, viewHeight - region.y - region.height, region.width, region.height};
}

void FrameDrawing::drawTerminalContents(Canvas& canvas, const TerminalSnapshot& snapshot,
                                        const SnapshotRenderContext& context,
                                        const FrameRect& bounds, const FrameRect& dirty) {
    const FrameSize cell = context.cellDimension;
    const FontSet* fonts = fontSet(context);
    // Written as !(x > 0) so that a NaN size is refused along with zero and negative ones. The row
    // arithmetic below divides by cell.height, and drawRow dereferences the font set without
    // checking it again.
    if (!fonts || !context.nativeColors || !(cell.width > 0) || !(cell.height > 0)) return;
    // Taken once from the normal face, so bold, italic and fallback text in all rows sits on the
    // same baseline.
    const double offset = baselineOffset(fonts->normal()->metrics(), cell.height);
    // Rows are absolute here and yDisp is the one at the top of the view. With a cell height of
    // 20, a dirty area from y 30 to 60 gives rows 1 to 3 past yDisp; the row that starts exactly
    // at the bottom edge is included.
    const int first = snapshot.yDisp + static_cast<int>(std::trunc(dirty.top() / cell.height));
    const int last = snapshot.yDisp + static_cast<int>(std::trunc(dirty.bottom() / cell.height));
    preparePlacementImages(snapshot.kitty.renderSnapshot);
    canvas.clearRect(dirty);
    for (int r = first; r <= last; ++r) {
        const TerminalSnapshot::Row* row = snapshot.row(r);
        if (!row || !row->line) continue;
        drawRow(canvas, snapshot, *row, r, r - snapshot.yDisp, context, dirty, offset);
    }
    // The strip below the last whole row takes the background colour.
    const double remainder = std::fmod(bounds.height, cell.height);
    // A view 105 high with cells of 20 leaves a remainder of 5, so the strip starts at y 100. When
    // the height is a whole number of rows the remainder is 0 and nothing is filled.
    const FrameRect strip{0, bounds.height - remainder, bounds.width, remainder};
    if (remainder > 0 && dirty.intersects(strip))
        canvas.fillRect(strip, colors(context).effectiveBackgroundColor);
}

void FrameDrawing::preparePlacementImages(const KittyGraphicsRenderSnapshot& kitty) {
    // The keys are gathered outside the cache's lock.
    keysInUse_.clear();
    // A key must have the same three parts as the one kittyRenderImage looks up, or prune would be
    // told nothing of an image that is about to be drawn. A placement whose image is absent adds
    // no key.
    for (const KittyGraphicsRenderPlacement& p : kitty.placements)
        if (auto it = kitty.imagesById.find(p.imageId); it != kitty.imagesById.end())
            keysInUse_.push_back({p.token, it->second.contentGeneration, p.visibleSource});
    placementImages_->prune(keysInUse_);
}

// Returns null when the image is absent, its pixels are too few or the clipped source is empty;
// callers skip the placement then. A cached crop is returned before the pixel checks, so they run
// just for a crop that has to be made.
std::shared_ptr<const CanvasImage> FrameDrawing::kittyRenderImage(
    const KittyGraphicsRenderPlacement& placement, const KittyGraphicsRenderSnapshot& kitty) {
    const auto found = kitty.imagesById.find(placement.imageId);
    if (found == kitty.imagesById.end()) return nullptr;
    const KittyGraphicsRenderImage& image = found->second;
    // The content generation is part of the key, so new pixels under the same image id do not get
    // the crop made from the old ones.
    const PlacementImageCache::Key key{placement.token, image.contentGeneration,
                                       placement.visibleSource};
    if (auto cached = placementImages_->find(key)) return cached;
    // The source is clipped to the image first, so a source reaching past
    // the pixels (or pixels shorter than the image) never reads outside them.
    const std::size_t stored = image.rgba ? image.rgba->size() : 0;
    // The signs are tested before the casts, since a negative size would turn into a huge unsigned
    // one. The product is taken in size_t because width times height times four bytes can exceed
    // an int.
    if (image.width <= 0 || image.height <= 0 ||
        stored < static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) * 4)
        return nullptr;
    const KittyGraphicsPixelRect& s = placement.visibleSource;
    // The far edges are clamped from the unclipped origin, so a source that starts outside loses
    // that part instead of sliding inwards. In an image 10 wide, x -2 with width 5 gives x0 0 and
    // x1 3: three columns, not five.
    const int x0 = std::clamp(s.x, 0, image.width), y0 = std::clamp(s.y, 0, image.height);
    const int x1 = std::clamp(s.x + std::max(s.width, 0), x0, image.width);
    const int y1 = std::clamp(s.y + std::max(s.height, 0), y0, image.height);
    if (x1 <= x0 || y1 <= y0) return nullptr;
    std::vector<std::uint8_t> rgba;
    rgba.reserve(static_cast<std::size_t>(x1 - x0) * static_cast<std::size_t>(y1 - y0) * 4);
    for (int y = y0; y < y1; ++y) {
        const auto begin = image.rgba->begin() +
                           static_cast<std::ptrdiff_t>((static_cast<std::size_t>(y) * image.width + x0) * 4);
        rgba.insert(rgba.end(), begin, begin + static_cast<std::ptrdiff_t>(x1 - x0) * 4);
    }
    std::shared_ptr<const CanvasImage> made = CanvasImage::make(x1 - x0, y1 - y0, std::move(rgba));
    // A failed make is not cached, so the next row or frame that needs this placement tries again.
    if (made) placementImages_->insert(key, made);
    return made;
}

// Called up to three times for a row, once per layer, and each call walks all placements and keeps
// those of its layer that cover the row.
void FrameDrawing::drawKittyPlacements(Canvas& canvas, const TerminalSnapshot& snapshot,
                                       int screenRow, double rowTop,
                                       KittyGraphicsRenderLayer layer, FrameSize cell) {
    const KittyGraphicsRenderSnapshot& kitty = snapshot.kitty.renderSnapshot;
    // Pixel offsets are divided by this to become points, so a canvas without a positive scale
    // counts as 1.
    const double scale = canvas.scale() > 0 ? canvas.scale() : 1;
    for (const KittyGraphicsRenderPlacement& p : kitty.placements) {
        const KittyGraphicsCellGeometry& g = p.geometry;
        if (p.isVirtual || kittyLayer(p.zIndex) != layer || screenRow < g.row ||
            screenRow >= g.row + g.rows)
            continue;
        const std::shared_ptr<const CanvasImage> image = kittyRenderImage(p, kitty);
        if (!image) continue;
        // The top stays on the placement's first row; the offsets take
        // width from the left and height from the bottom.
        const double x = cell.width * g.column + p.pixelOffsetX / scale;
        // With cells 10 wide, 3 columns, an offset of 4 pixels and scale 2, x moves right by 2 and
        // the width drops from 30 to 28, which keeps the right edge on the cell grid.
        const double width = std::max(0.0, cell.width * g.columns - p.pixelOffsetX / scale);
        const double height = std::max(0.0, cell.height * g.rows - p.pixelOffsetY / scale);
        // Steps back from this row to the placement's first one. For row 5 of a placement that
        // starts at row 3, with cells 20 high, rowTop 100 gives top 60.
        const double top = rowTop - cell.height * (screenRow - g.row);
        if (!(width > 0) || !(height > 0)) continue;
        // Each row draws its own slice of the placement.
        canvas.save();
        // The whole image is drawn for each row and the clip keeps one row of it, so redrawing a
        // single row leaves its neighbours' slices alone.
        canvas.clipRect({0, rowTop, cell.width * snapshot.cols, cell.height});
        canvas.drawImage({x, top, width, height}, *image,
                         {0, 0, static_cast<double>(image->width),
                          static_cast<double>(image->height)});
        canvas.restore();
    }
}

void FrameDrawing::drawPlaceholderImages(Canvas& canvas, const TerminalSnapshot& snapshot,
                                         int screenRow, double rowTop, FrameSize cell) {
    const SnapshotKitty& kitty = snapshot.kitty;
    // The pieces are in device pixels of the snapshot's cell, row by row.
    const double toX = cell.width / std::max(1, kitty.placeholderCellPixelWidth);
    const double toY = cell.height / std::max(1, kitty.placeholderCellPixelHeight);
    // The row's band in snapshot pixels. With 40 pixels to a cell, row 3 covers 120 up to but not
    // including 160; if the cell is 20 points high, a piece at 130 is drawn 5 points below rowTop.
    // The search and the early break below both rely on the pieces being sorted by destination y.
    const double pixelTop = static_cast<double>(kitty.placeholderCellPixelHeight) * screenRow;
    const double pixelBottom = pixelTop + kitty.placeholderCellPixelHeight;
    // Row by row: the earlier rows' pieces all start above this row's top.
    const auto first = std::partition_point(
        kitty.placeholderPlacements.begin(), kitty.placeholderPlacements.end(),
        [&](const TerminalKittyPlaceholderPlacement& p) { return p.destination.y < pixelTop; });
    for (auto it = first; it != kitty.placeholderPlacements.end(); ++it) {
        const TerminalKittyPlaceholderPlacement& piece = *it;
        const TerminalKittyPlaceholderRect& d = piece.destination;
        if (d.y >= pixelBottom) break;
        const auto placement =
            std::find_if(kitty.renderSnapshot.placements.begin(),
                         kitty.renderSnapshot.placements.end(),
                         [&](const KittyGraphicsRenderPlacement& p) { return p.token == piece.token; });
        if (placement == kitty.renderSnapshot.placements.end()) continue;
        // The cached image is the placement's visible source alone.
        const std::shared_ptr<const CanvasImage> image =
            kittyRenderImage(*placement, kitty.renderSnapshot);
        if (!image) continue;
        const TerminalKittyPlaceholderRect& s = piece.source;
        // Piece sources are relative to the full image but the crop starts at visibleSource, so
        // its origin is subtracted: x 12 with a visible source from x 10 reads from column 2 of
        // the crop.
        canvas.drawImage({d.x * toX, rowTop + (d.y - pixelTop) * toY, d.width * toX, d.height * toY},
                         *image,
                         {s.x - placement->visibleSource.x, s.y - placement->visibleSource.y,
                          s.width, s.height});
    }
}

// Draws one row back to front. The order of the passes is the stacking order, so moving one
// changes what covers what. The outer save and restore keep the row's scaling and clip from
// reaching the next row.
void FrameDrawing::drawRow(Canvas& canvas, const TerminalSnapshot& snapshot,
                           const TerminalSnapshot::Row& row, int absoluteRow, int screenRow,
                           const SnapshotRenderContext& context, const FrameRect& dirty,
                           double offset) {
    const FrameSize cell = context.cellDimension;
    const double rowTop = cell.height * screenRow;
    // The offset is measured up from the cell's bottom edge: rowTop 100, height 20 and offset 5
    // put the baseline at 115.
    const double baseline = rowTop + cell.height - offset;
    using Mode = BufferLine::RenderLineMode;
    const Mode mode = row.line->renderMode();
    canvas.save();
    switch (mode) {
        // Scaling about x 0 needs no pivot, because column 0 stays in place and column c starts at
        // twice its usual x.
        case Mode::doubleWidth:
            canvas.scaleBy(2, 1);
            break;
        case Mode::doubledTop:
        case Mode::doubledDown: {
            // Twice the size about the top edge shows the upper half, about
            // the bottom edge the lower half.
            canvas.clipRect({0, rowTop, dirty.width + dirty.x, cell.height});
            // For a row from 100 to 120, pivot 100 sends y 110 to 120, so the upper half fills the
            // row; pivot 120 sends 110 to 100, so the lower half does. The clip is set before
            // scaling because its rectangle is in unscaled coordinates.
            const double pivot = mode == Mode::doubledTop ? rowTop : rowTop + cell.height;
            canvas.translate(0, pivot);
            canvas.scaleBy(2, 2);
            canvas.translate(0, -pivot);
            break;
        }
        case Mode::single:
            break;
    }

    const ViewLineInfo& line = builder_.buildRow(row, absoluteRow, context);
    const bool hasPlacements = !snapshot.kitty.renderSnapshot.placements.empty();
    if (hasPlacements)
        drawKittyPlacements(canvas, snapshot, screenRow, rowTop,
                            KittyGraphicsRenderLayer::belowBackground, cell);

    // Backgrounds.
    canvas.save();
    // Fills that meet at a fractional pixel would each blend their edge and leave a visible seam
    // between cells.
    canvas.setAntialiasing(false);
    for (const ViewLineSegment& segment : line.segments) {
        for (const TextSpan& span : segment.spans) {
            const TextAttributes& a = *span.attributes;
            // Selection wins over the cell's own background. With neither, nothing is filled and
            // the kitty images drawn below the backgrounds stay visible.
            const std::optional<FrameColor> background =
                a.selectionBackground
                    ? a.selectionBackground
                    : (a.explicitBackground ? std::optional(a.background) : std::nullopt);
            // An empty span must stop here, since the last index below is start + length - 1.
            if (!background || span.length < 1) continue;
            // Text positions become cell ordinals, as several characters can share a cell. In a
            // segment at column 10 with two-column cells, lo 2 and hi 3 fill two columns from
            // column 14.
            const int lo = segment.textToCellOrdinal[static_cast<std::size_t>(span.start)];
            const int hi =
                segment.textToCellOrdinal[static_cast<std::size_t>(span.start + span.length - 1)] +
                1;
            canvas.fillRect({cell.width * (segment.column + segment.columnWidth * lo), rowTop,
                             cell.width * segment.columnWidth * (hi - lo), cell.height},
                            *background);
        }
    }
    canvas.restore();
    if (hasPlacements)
        drawKittyPlacements(canvas, snapshot, screenRow, rowTop,
                            KittyGraphicsRenderLayer::belowText, cell);

    const FramePoint lineOrigin{0, rowTop};
    FontSet& fonts = *fontSet(context);
    const FontFace& normal = *fonts.normal();
    drawBoxDrawings(canvas, line.boxDrawings, lineOrigin, cell,
                    normal.metrics().underlineThickness);
    drawBlockElements(canvas, line.blockElements, lineOrigin, cell,
                      context.antiAliasCustomBlockGlyphs);
    drawPowerlineGlyphs(canvas, line.powerlineGlyphs, lineOrigin, mode, cell);

    // Set again because the block elements above were given an antialiasing choice of their own.
    canvas.setAntialiasing(true);
    for (const ViewLineSegment& segment : line.segments) {
        for (const TextSpan& span : segment.spans) {
            const TextAttributes& a = *span.attributes;
            const FontFace& style = a.font ? *a.font : normal;
            runs_.clear();
            shaper_.shape(fonts, style, segment.text, span.start, span.length,
                          segment.textToCellOrdinal, runs_);
            const FrameColor color = a.foreground;
            // Cleared per span and not per run: a span may be shaped into several runs, and its
            // decorations need the cells of all of them.
            cellPositions_.clear();
            for (const ShapedRun& run : runs_) {
                positions_.clear();
                fits_.clear();
                // Plain one-column text in the requested face skips the fit. Wide cells, a host
                // policy or a face other than the style's can hold glyphs that don't suit the
                // cell.
                const bool needsFit =
                    segment.columnWidth >= 2 || a.glyphPolicy || run.face != &style;
                int previousOrdinal = -1;
                double cellFirstX = 0;
                GlyphSlotFit cellFit;
                bool uniform = true;
                for (std::size_t i = 0; i < run.glyphs.size(); ++i) {
                    const int textIndex =
                        std::clamp(run.textIndices[i], 0,
                                   static_cast<int>(segment.textToCellOrdinal.size()) - 1);
                    const int ordinal =
                        segment.textToCellOrdinal.empty()
                            ? 0
                            : segment.textToCellOrdinal[static_cast<std::size_t>(textIndex)];
                    const double x = cell.width * (segment.column + segment.columnWidth * ordinal);
                    // The first glyph of a cell is pinned to the grid, whatever advance the shaper
                    // gave. With cells 10 wide, a second glyph shaped at 9.6 is drawn at 10, so
                    // rounding can't build up along the row.
                    if (ordinal != previousOrdinal) {
                        cellFirstX = run.offsets[i].x;
                        cellPositions_.push_back({x, baseline});
                        if (needsFit)
                            cellFit = cellGlyphFit(*run.face, run.glyphs[i], segment.columnWidth,
                                                   cell, normal.metrics(), a.glyphPolicy.get(),
                                                   run.face == &style);
                        // One scaled cell sends the whole run down the glyph-by-glyph path. Shifts
                        // alone need not, as dx and dy are already in positions_.
                        uniform = uniform && cellFit.isIdentityScale();
                    }
                    previousOrdinal = ordinal;
                    // Marks and cluster parts keep their offset inside the
                    // cell, and follow the fit of the glyph that starts it.
                    const double inCell = run.offsets[i].x - cellFirstX;
                    // dy is subtracted because the fit counts upwards while canvas y grows
                    // downwards: baseline 115 with dy 2 gives 113.
                    positions_.push_back({x + cellFit.dx + cellFit.scaleX * inCell,
                                          baseline - cellFit.dy + cellFit.scaleY * run.offsets[i].y});
                    fits_.push_back(cellFit);
                }
                if (uniform) {
                    canvas.drawGlyphs({run.face, 1, run.glyphs, positions_}, color);
                    continue;
                }
                for (std::size_t i = 0; i < run.glyphs.size(); ++i) {
                    const GlyphSlotFit& fit = fits_[i];
                    const FramePoint& at = positions_[i];
                    // drawGlyphs takes a single scale, so unequal ones go through the canvas
                    // transform. Moving to the glyph's position first makes the scaling act about
                    // its origin and not the canvas corner.
                    if (fit.scaleX != fit.scaleY) {
                        // Stretched: the glyph is drawn in a scaled space.
                        canvas.save();
                        canvas.translate(at.x, at.y);
                        canvas.scaleBy(fit.scaleX, fit.scaleY);
                        const FramePoint origin{0, 0};
                        canvas.drawGlyphs({run.face, 1, {&run.glyphs[i], 1}, {&origin, 1}},
                                          color);
                        canvas.restore();
                    } else {
                        canvas.drawGlyphs({run.face, fit.scaleX, {&run.glyphs[i], 1}, {&at, 1}},
                                          color);
                    }
                }
            }
            if (a.hasDecorations())
                drawRunDecorations(canvas, a, cellPositions_,
                                   a.font ? &a.font->metrics() : nullptr, normal.metrics(),
                                   cell.width, colors(context).effectiveForegroundColor,
                                   decorationScratch_);
        }
    }

    if (!snapshot.kitty.placeholderPlacements.empty())
        drawPlaceholderImages(canvas, snapshot, screenRow, rowTop, cell);
    if (hasPlacements)
        drawKittyPlacements(canvas, snapshot, screenRow, rowTop,
                            KittyGraphicsRenderLayer::aboveText, cell);
    // Inline images hang from the row's top edge, one image pixel a point,
    // unclipped: rows drawn later paint over what reaches into them.
    if (line.images)
        for (const SnapshotImage& image : *line.images) {
            // The cast gives null for a null image as well as for one of another kind, and both
            // are skipped.
            const auto* pixels = dynamic_cast<const CanvasViewImage*>(image.image.get());
            if (!pixels || !pixels->pixels) continue;
            canvas.drawImage({cell.width * image.col, rowTop, static_cast<double>(image.pixelWidth),
                              static_cast<double>(image.pixelHeight)},
                             *pixels->pixels,
                             {0, 0, static_cast<double>(pixels->pixels->width),
                              static_cast<double>(pixels->pixels->height)});
        }
    canvas.restore();
}

}  // namespace tervix::render
