/*
 * Places one laid-out row as GPU records and owns the image textures those records refer to.
 * build() asks the text builder for the row's segments and items, then works through custom
 * glyphs, shaped runs with their backgrounds and decorations, inline images, kitty placements and
 * placeholder cells. Positions are scaled to pixels, put through the row's line transform, clipped
 * and appended to the output lists. Image textures are created on first use inside build() and
 * stay in two maps until a prune method drops them, so pruning has to follow what is still
 * visible.
 */
#include "tervix/gpu/row_draw_data.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "tervix/core/diagnostics/profiling.h"
#include "tervix/render/glyph_slot_fit.h"
#include "tervix/render/canvas_view_image.h"
#include "tervix/render/powerline.h"
#include "tervix/render/render_context.h"
#include "tervix/render/run_decorations.h"

namespace tervix::gpu {

namespace {

// Half of INT32_MIN. build() compares with a strict less-than, so a z index of exactly this value
// still goes to the under-image list.
constexpr std::int32_t belowBackgroundLimit = -1'073'741'824;

// Rounds to the nearest pixel but never below one, so a bitmap size made from it cannot be empty:
// 8.4 points at scale 2 is 16.8 and gives 17, 0.2 at scale 1 gives 1.
int pixels(double points, double scale) {
    return std::max(1, static_cast<int>(std::lround(points * scale)));
}

// The ordinal of the cell a text index belongs to.
int cellOrdinal(const render::ViewLineSegment& segment, int index) {
    const auto& ordinals = segment.textToCellOrdinal;
    // An index outside the map falls through to the last mapped cell, which keeps stray glyphs at
    // the segment's end: with ordinals {0, 0, 1}, index 5 gives 1. An empty map gives 0.
    if (index >= 0 && static_cast<std::size_t>(index) < ordinals.size())
        return ordinals[static_cast<std::size_t>(index)];
    if (!ordinals.empty() && ordinals.back() >= 0) return ordinals.back();
    return 0;
}

// Regions are in texels and the shader coordinates are fractions of the square atlas: x 64 and
// width 16 in a 1024 atlas give u from 0.0625 to 0.078125. The side must be that of the atlas
// holding the region.
TexturedQuad atlasQuad(const QuadRect& rect, const AtlasRegion& region, int side) {
    const float s = static_cast<float>(side);
    return {rect, region.x / s, region.y / s, (region.x + region.width) / s,
            (region.y + region.height) / s};
}

// Records carry origin and size, not two corners. Convert after clipping, since the clip moves
// corners and the sizes are taken from them.
TextCell textCell(const TexturedQuad& q, Float4 color) {
    return {{q.rect.x0, q.rect.y0},
            {q.rect.x1 - q.rect.x0, q.rect.y1 - q.rect.y0},
            {q.u0, q.v0},
            {q.u1 - q.u0, q.v1 - q.v0},
            color};
}

ColorCell colorCell(const QuadRect& r, Float4 color) {
    return {{r.x0, r.y0}, {r.x1 - r.x0, r.y1 - r.y0}, color};
}

// Coverage times a premultiplied colour keeps translucent text right under
// "one, one minus source alpha" blending.
Float4 premultiplied(Float4 c) {
    return {c.r * c.a, c.g * c.a, c.b * c.a, c.a};
}

// 0 stands for no font of its own.
std::uint64_t fontTag(const render::FontFace* face) {
    return face ? face->id() : 0;
}

}  // namespace

// Alpha is not multiplied in here. Glyph cells pass the result through premultiplied();
// background, join and decoration cells take it as it is.
Float4 float4(const FrameColor& c) {
    return {static_cast<float>(c.red), static_cast<float>(c.green), static_cast<float>(c.blue),
            static_cast<float>(c.alpha)};
}

// The backend is held by reference and used here, so it must outlive the builder.
RowDrawDataBuilder::~RowDrawDataBuilder() {
    for (const auto& [id, t] : kittyTextures_)
        backend_.destroyTexture(t.texture);
    for (const auto& [id, t] : inlineTextures_)
        backend_.destroyTexture(t.texture);
}

// A texture whose pixels never arrived would draw as a blank rectangle, and
// kept, until the image changed: it goes, and the next frame tries again.
GpuTextureId RowDrawDataBuilder::uploadFailed(GpuTextureId texture) {
    // Call this before the texture enters a map, otherwise the map would keep a destroyed handle.
    // The 0 it returns is the "no texture" value callers pass straight on.
    backend_.destroyTexture(texture);
    ++imageUploadFailures_;
    return 0;
}

GpuTextureId RowDrawDataBuilder::kittyTexture(std::uint32_t imageId,
                                              const KittyGraphicsRenderSnapshot& kitty) {
    const auto found = kitty.imagesById.find(imageId);
    if (found == kitty.imagesById.end()) return 0;
    const KittyGraphicsRenderImage& image = found->second;
    const std::size_t byteCount = image.rgba ? image.rgba->size() : 0;
    // Includes the content generation, so new pixels of the same size under the same id still
    // count as a change.
    const KittyImageSignature signature{2, image.width, image.height, byteCount,
                                        image.contentGeneration};
    // A hit may skip the size checks below: entries are stored only after a successful upload, and
    // an equal signature means equal dimensions and byte count.
    if (const auto it = kittyTextures_.find(imageId);
        it != kittyTextures_.end() && it->second.signature == signature)
        return it->second.texture;
    // The upload writes width x height x 4 bytes: other lengths are refused.
    if (image.width <= 0 || image.height <= 0 || !image.rgba ||
        byteCount !=
            static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) * 4)
        return 0;
    // An image larger than the device's textures is scaled down to fit once
    // and kept so; texture coordinates are fractions of the image, so draws
    // do not change.
    const auto [width, height] =
        kittyTextureSize(image.width, image.height, backend_.maxTextureSide());
    // The signature above keeps the image's own size, not this possibly smaller one, so a
    // scaled-down image still hits the cache on the next call.
    const GpuTextureId texture = backend_.createTexture(GpuPixelFormat::rgba8, width, height);
    if (!texture) return 0;
    const auto converted =
        width == image.width && height == image.height
            ? kittyPremultipliedRGBA(*image.rgba, image.width, image.height, true)
            : kittyPremultipliedRGBAScaled(*image.rgba, image.width, image.height, width, height);
    // The row stride follows the texture's width, not the image's: an image scaled to 100 pixels
    // across is uploaded with 400 bytes a row.
    if (!backend_.replaceRegion(texture, 0, 0, width, height, converted,
                                static_cast<std::size_t>(width) * 4))
        return uploadFailed(texture);
    // The old texture goes only once its replacement is filled. If creation or upload fails, the
    // old entry stays with its old signature, which does not match, so the next call tries again.
    if (const auto it = kittyTextures_.find(imageId); it != kittyTextures_.end())
        backend_.destroyTexture(it->second.texture);
    kittyTextures_[imageId] = {signature, texture};
    return texture;
}

namespace {

// Null for an absent image or one of another kind, as dynamic_cast gives null for both. The
// pointer is borrowed from the image and must not outlive it.
const render::CanvasImage* canvasPixels(const SnapshotImage& image) {
    const auto* view = dynamic_cast<const render::CanvasViewImage*>(image.image.get());
    return view ? view->pixels.get() : nullptr;
}

}  // namespace

GpuTextureId RowDrawDataBuilder::inlineTexture(const SnapshotImage& image) {
    const render::CanvasImage* found = canvasPixels(image);
    if (!found) return 0;
    const render::CanvasImage& pixels = *found;
    // The id alone decides a hit; there is no signature as for kitty images. Different pixels
    // therefore need a different id, or the first upload keeps being drawn.
    if (auto it = inlineTextures_.find(pixels.id); it != inlineTextures_.end())
        return it->second.texture;
    // The buffer must match exactly, as the upload reads width x height x 4 bytes: a 3 x 2 image
    // needs 24. The cast widens the width first, so the product is not computed in int.
    if (pixels.width <= 0 || pixels.height <= 0 ||
        pixels.rgba.size() != static_cast<std::size_t>(pixels.width) * pixels.height * 4)
        return 0;
    const GpuTextureId texture =
        backend_.createTexture(GpuPixelFormat::rgba8, pixels.width, pixels.height);
    if (!texture) return 0;
    const auto converted = kittyPremultipliedRGBA(pixels.rgba, pixels.width, pixels.height, true);
    if (!backend_.replaceRegion(texture, 0, 0, pixels.width, pixels.height, converted,
                                static_cast<std::size_t>(pixels.width) * 4))
        return uploadFailed(texture);
    // The mark starts out false and is set only while pruning, so a new texture survives a prune
    // only if a row in the pruned range shows it.
    inlineTextures_[pixels.id] = {texture, false};
    return texture;
}

// Looks at ids only. An image whose pixels changed under the same id is left for kittyTexture() to
// replace.
void RowDrawDataBuilder::pruneKittyTextures(const KittyGraphicsRenderSnapshot& kitty) {
    for (auto it = kittyTextures_.begin(); it != kittyTextures_.end();) {
        if (kitty.imagesById.count(it->first)) {
            ++it;
            continue;
        }
        backend_.destroyTexture(it->second.texture);
        // erase() returns the next element, so this branch must not advance the iterator as well.
        it = kittyTextures_.erase(it);
    }
}

// Mark and sweep: the first loop marks the textures that rows in the range show, the second
// destroys the unmarked ones. An empty range, with first above last, marks nothing and so drops
// them all.
void RowDrawDataBuilder::pruneInlineTextures(const TerminalSnapshot& snapshot, int first,
                                             int last) {
    if (inlineTextures_.empty()) return;
    for (int r = first; r <= last; ++r) {
        const TerminalSnapshot::Row* row = snapshot.row(r);
        if (!row) continue;
        for (const SnapshotImage& image : row->images)
            if (const render::CanvasImage* pixels = canvasPixels(image))
                if (auto it = inlineTextures_.find(pixels->id); it != inlineTextures_.end())
                    it->second.shown = true;
    }
    for (auto it = inlineTextures_.begin(); it != inlineTextures_.end();) {
        // Reads the mark and clears it in one step. A mark left set would carry over to the next
        // prune and keep a texture alive after its image has scrolled out of the range.
        if (std::exchange(it->second.shown, false)) {
            ++it;
            continue;
        }
        backend_.destroyTexture(it->second.texture);
        it = inlineTextures_.erase(it);
    }
}

RowDrawData RowDrawDataBuilder::build(const TerminalSnapshot::Row& row, int absoluteRow,
                                      const TerminalSnapshot& snapshot,
                                      const SnapshotRenderContext& context, double yOffset,
                                      double viewWidthPx, double scale) {
    RowDrawData out;
    render::FontSet* fonts = render::fontSet(context);
    const FrameSize cell = context.cellDimension;
    // Must come before the fonts are dereferenced below. Written as "not greater than zero" so
    // that NaN sizes are turned away along with zero and negative ones.
    if (!fonts || !context.nativeColors || !row.line || !(cell.width > 0) || !(cell.height > 0) ||
        !(scale > 0))
        return out;
    const render::FontFace& normal = *fonts->normal();
    const render::FontMetrics& nm = normal.metrics();
    const double cellW = cell.width, cellH = cell.height;
    // 0 is the top visible row.
    const int screenRow = absoluteRow - snapshot.yDisp;
    // Rows count downwards while y grows upwards: in a view 480 points high with 16-point cells,
    // screen row 0 has its bottom at 464 and row 29 has it at 0.
    const double rowBottom = context.viewBounds.height - cellH * (screenRow + 1);
    const double rowTop = rowBottom + cellH;
    // Whole-pixel cell sizes, used for custom glyph bitmaps. Text, backgrounds and decorations use
    // the fractional cell size, so the two must not be swapped.
    const int cellWpx = pixels(cellW, scale), cellHpx = pixels(cellH, scale);
    const double bottomPx = scale * rowBottom, topPx = bottomPx + cellH * scale;
    const double baseline = rowBottom + yOffset;
    using Mode = BufferLine::RenderLineMode;
    const Mode mode = row.line->renderMode();
    const bool doubleHeight = mode == Mode::doubledTop || mode == Mode::doubledDown;
    // The upper half of a double-height line is given the row's top edge, the lower half its
    // bottom edge.
    const LineTransform transform{mode, mode == Mode::doubledTop    ? topPx
                                        : mode == Mode::doubledDown ? bottomPx
                                                                    : 0.0};
    const ClipRect band{0, static_cast<float>(bottomPx), static_cast<float>(viewWidthPx),
                        static_cast<float>(topPx)};
    // Each row of a double-height pair shows one half of the enlarged text, so the rest has to be
    // cut at the row's edges. Other rows get no clip, which lets tall glyphs and inline images
    // reach past the row.
    const std::optional<ClipRect> lineClip = doubleHeight ? std::optional(band) : std::nullopt;
    // In points, rounded so that the line is a whole number of pixels, with a floor of half a
    // point: 0.8 at scale 2 is 1.6 pixels, rounds to 2 and gives 1 point; 0.3 at scale 1 rounds to
    // 0 and gives 0.5.
    const double decorationThickness =
        std::max(0.5, std::round(scale * nm.underlineThickness) / scale);
    // The largest of one pixel, one point and 1.35 times the underline thickness: at scale 2 with
    // a thickness of 1 that is max(1, 2, 3) = 3.
    const int baseThicknessPx =
        std::max({1, static_cast<int>(std::lround(scale)),
                  static_cast<int>(std::lround(scale * nm.underlineThickness * 1.35))});
    // Used for underlines and strikethroughs without a colour of their own; the run's own
    // foreground is not consulted for them.
    const Float4 defaultForeground = float4(render::colors(context).effectiveForegroundColor);

    const ProfilingInterval building = ProfilingInterval::begin(ProfilingEvent::rowAttributedString);
    const render::ViewLineInfo& line = textBuilder_.buildRow(row, absoluteRow, context);
    building.end();

    // Custom glyphs, drawn pixel-exact into the grayscale atlas.
    GlyphAtlas& gray = glyphs_.grayscaleAtlas();
    auto addCustom = [&](const CustomGlyphEntry& entry, double x0, double y0, double x1, double y1,
                         const FrameColor& color) {
        // Transform first, then clip: the clip is in final pixels. The quad is clipped together
        // with its texture coordinates, so a cut glyph is cropped, not squeezed.
        const QuadRect r = transform.apply(x0, y0, x1, y1);
        if (const auto q = clipRect(atlasQuad(r, entry.region, gray.size()), lineClip)) {
            out.glyphCellsGray.push_back(textCell(*q, premultiplied(float4(color))));
            // Cell and page run are added as a pair. A cell pushed without its page would shift
            // the page list against the cell list, and later glyphs would sample the wrong page.
            addPageRun(out.glyphGrayPages, entry.region.page);
        }
    };
    for (const render::BoxDrawingRenderItem& item : line.boxDrawings) {
        const auto entry = glyphs_.customGlyphEntry(item.codePoint, item.columnWidth * cellWpx,
                                                    cellHpx, scale, baseThicknessPx, false);
        if (!entry) continue;
        // Columns are multiplied by the rounded width so that neighbouring boxes share an edge and
        // lines join without a gap: with 17-pixel cells, column 2 ends at 51, where column 3
        // begins.
        const double x0 = static_cast<double>(item.column) * cellWpx, y0 = std::round(bottomPx);
        addCustom(*entry, x0, y0, x0 + item.columnWidth * cellWpx,
                  y0 + (context.antiAliasCustomBlockGlyphs ? cellH * scale : cellHpx),
                  item.foregroundColor);
    }
    for (const render::BlockElementRenderItem& item : line.blockElements) {
        const bool aa = context.antiAliasCustomBlockGlyphs;
        // Anti-aliased blocks round the whole width once, the others use whole cells: two columns
        // of 8.3 points at scale 1 give 17 pixels in the first case and 16 in the second.
        const int width = aa ? pixels(cellW * item.columnWidth, scale) : item.columnWidth * cellWpx;
        const auto entry = glyphs_.customGlyphEntry(item.codePoint, width, cellHpx, scale, 0, aa);
        if (!entry) continue;
        // Position and width must come from the same grid, fractional or whole-pixel. Mixing them
        // would leave seams between neighbouring blocks.
        const double x0 =
            aa ? cellW * scale * item.column : static_cast<double>(item.column) * cellWpx;
        const double y0 = aa ? bottomPx : std::round(bottomPx);
        const double w =
            aa ? cellW * scale * item.columnWidth : static_cast<double>(item.columnWidth) * cellWpx;
        addCustom(*entry, x0, y0, x0 + w, y0 + cellHpx, item.foregroundColor);
    }
    for (const render::PowerlineRenderItem& item : line.powerlineGlyphs) {
        const auto entry = glyphs_.customGlyphEntry(item.codePoint, item.columnWidth * cellWpx,
                                                    cellHpx, scale, 0, true);
        if (!entry) continue;
        const double x0 = static_cast<double>(item.column) * cellWpx, y0 = std::round(bottomPx);
        // The quad takes the bitmap's own size from a whole-pixel origin, so on an untransformed
        // row one texel covers one pixel.
        addCustom(*entry, x0, y0, x0 + entry->width, y0 + entry->height, item.foregroundColor);
        // The join is worked out from the whole transformed glyph and clipped afterwards; starting
        // from the clipped quad would place it by the cut edge.
        const QuadRect t = transform.apply(x0, y0, x0 + entry->width, y0 + entry->height);
        if (const auto join = render::powerlineDevicePixelJoinRect(
                item.codePoint, {t.x0, t.y0, t.x1 - t.x0, t.y1 - t.y0}))
            if (const auto r = clipRect(
                    QuadRect{static_cast<float>(join->left()), static_cast<float>(join->top()),
                             static_cast<float>(join->right()), static_cast<float>(join->bottom())},
                    lineClip))
                out.powerlineJoinCells.push_back(colorCell(*r, float4(item.foregroundColor)));
    }

    // Shaping, then backgrounds, glyphs and decorations per run.
    for (const render::ViewLineSegment& segment : line.segments) {
        for (const render::TextSpan& span : segment.spans) {
            if (span.length < 1) continue;
            const render::TextAttributes& a = *span.attributes;
            const render::FontFace& style = a.font ? *a.font : normal;
            const std::u32string_view text = segment.text.substr(
                static_cast<std::size_t>(span.start), static_cast<std::size_t>(span.length));
            // All or nothing: a map that ends before the span does is passed as empty, not in
            // part. A span of 3 starting at 4 needs at least 7 entries.
            const std::span<const int> ordinals =
                segment.textToCellOrdinal.size() >=
                        static_cast<std::size_t>(span.start + span.length)
                    ? segment.textToCellOrdinal.subspan(static_cast<std::size_t>(span.start),
                                                        static_cast<std::size_t>(span.length))
                    : std::span<const int>();
            const ProfilingInterval shaping = ProfilingInterval::begin(ProfilingEvent::rowShape);
            // The font's tag takes part only when the run has a placement policy; otherwise 0 is
            // passed. The rest of the span reads through this pointer, and shape() is not called
            // again until the next span.
            const ShaperRun* shaped =
                shaper_.shape(*fonts, style, text, ordinals, a.glyphPolicy ? fontTag(a.font) : 0);
            shaping.end();
            // A span without glyphs gets no background and no decorations either, since both are
            // placed by its glyphs.
            if (!shaped || shaped->glyphCount == 0) continue;

            // Background over the cells the run's glyphs came from.
            int lo = INT32_MAX, hi = INT32_MIN;
            // Takes the smallest and largest cell, not the first and last, because glyphs of
            // right-to-left text come in visual order: cells 5, 4, 3 give lo 3 and hi 5. Without
            // any glyph index lo stays above hi and no background is drawn.
            for (const ShaperGlyphRun& run : shaped->glyphRuns)
                for (int index : run.stringIndices) {
                    const int o = cellOrdinal(segment, span.start + index);
                    lo = std::min(lo, o);
                    hi = std::max(hi, o);
                }
            // Selection wins over the cell's own background. With neither, no record is made and
            // whatever lies behind shows through.
            const std::optional<FrameColor> background =
                a.selectionBackground
                    ? a.selectionBackground
                    : (a.explicitBackground ? std::optional(a.background) : std::nullopt);
            if (background && lo <= hi) {
                // The end is exclusive: for a segment at column 10 with two-column cells, lo 3 and
                // hi 5 give first 16 and end 22, so columns 16 to 21 are filled.
                const int first = segment.column + segment.columnWidth * lo;
                const int end = segment.column + segment.columnWidth * (hi + 1);
                if (end > first) {
                    const QuadRect r = transform.apply(cellW * scale * first, bottomPx,
                                                       cellW * scale * end, topPx);
                    if (const auto c = clipRect(r, lineClip))
                        out.backgroundCells.push_back(colorCell(*c, float4(*background)));
                }
            }

            const Float4 foreground = float4(a.foreground);
            const render::GlyphPlacementPolicy* policy = a.glyphPolicy.get();
            // These carry on across the glyph runs of the span. A mark shaped with a fallback font
            // sits in a run of its own and still has to follow the base glyph before it.
            int previousOrdinal = -1;
            double firstX = 0;
            render::GlyphSlotFit fit;
            for (const ShaperGlyphRun& run : shaped->glyphRuns) {
                if (!run.font) continue;
                const render::FontFace& face = *run.font;
                const std::uint32_t token = glyphs_.rasterFontToken(face, face.pointSize() * scale);
                const std::uint32_t fullToken = glyphs_.profileFullFontToken(token, face, face, scale);
                std::optional<GlyphMetricsFont> metricsFont;
                // Single-column glyphs from the run's own face, with no policy, keep the default
                // fit. The faces are compared by address, so any other face object counts as a
                // fallback and is fitted.
                const bool needsFit = segment.columnWidth >= 2 || policy || &face != &style;
                for (std::size_t k = 0; k < run.glyphs.size(); ++k) {
                    const int ordinal = cellOrdinal(segment, span.start + run.stringIndices[k]);
                    double xOffset = 0;
                    // Marks and cluster parts follow the fit of the glyph
                    // that starts their cell, as the painter places them.
                    if (ordinal == previousOrdinal) {
                        // Only the distance from the cell's first glyph is kept. With the base at
                        // 16.0 and its mark at 18.5 this is 2.5, and a fit with scaleX 0.8 turns
                        // it into 2 points from the cell's origin.
                        xOffset = run.positions[k].x - firstX;
                    } else {
                        // The shaper's own x is not used to place a glyph that starts a cell. It
                        // is anchored to its column, so advances that differ from the cell width
                        // cannot add up along the row.
                        firstX = run.positions[k].x;
                        previousOrdinal = ordinal;
                        fit = needsFit
                                  ? render::cellGlyphFit(face, run.glyphs[k], segment.columnWidth,
                                                         cell, nm, policy, &face == &style)
                                  : render::GlyphSlotFit{};
                    }
                    glyphs_.recordProfileGlyphIdentityAlias(fullToken, token, run.glyphs[k]);
                    const auto resolved =
                        glyphs_.glyphEntry(token, face, scale, metricsFont, run.glyphs[k]);
                    // Blank glyphs such as spaces have no bitmap. The cell's start and fit were
                    // already recorded above, so a mark that follows a blank still lands
                    // correctly.
                    if (!resolved || resolved->entry.width <= 0 || resolved->entry.height <= 0)
                        continue;
                    glyphs_.countSlotFit(*resolved, needsFit, face, scale, metricsFont,
                                         run.glyphs[k]);
                    const GlyphEntry& e = resolved->entry;
                    const int column = segment.column + ordinal * segment.columnWidth;
                    // Fit, offset and column are in points and get multiplied by scale; the
                    // bearing is already in pixels and is added after. At scale 2, cell width 8,
                    // column 3, bearing 1 and no fit, x0 is 48 + 1 = 49.
                    const double x0 = scale * (fit.dx + fit.scaleX * xOffset + cellW * column) +
                                      e.bearingX * fit.scaleX;
                    const double y0 =
                        scale * (baseline + run.positions[k].y * fit.scaleY + fit.dy) +
                        e.bearingY * fit.scaleY;
                    const QuadRect r = transform.apply(x0, y0, x0 + e.width * fit.scaleX,
                                                       y0 + e.height * fit.scaleY);
                    const GlyphAtlas& atlas = glyphs_.atlas(e.atlasKind);
                    const auto q = clipRect(atlasQuad(r, e.region, atlas.size()), lineClip);
                    if (!q) continue;
                    if (e.atlasKind == GlyphAtlasKind::color) {
                        // Colour glyphs bring their own colours, so the tint is plain white and
                        // the run's foreground is ignored.
                        out.glyphCellsColor.push_back(textCell(*q, {1, 1, 1, 1}));
                        addPageRun(out.glyphColorPages, e.region.page);
                    } else {
                        out.glyphCellsGray.push_back(textCell(*q, premultiplied(foreground)));
                        addPageRun(out.glyphGrayPages, e.region.page);
                    }
                }
            }

            // Decorations, one cell-wide segment per glyph.
            auto eachGlyphCell = [&](auto&& draw) {
                for (const ShaperGlyphRun& run : shaped->glyphRuns)
                    for (std::size_t k = 0; k < run.glyphs.size(); ++k) {
                        const int column = segment.column +
                                           cellOrdinal(segment, span.start + run.stringIndices[k]) *
                                               segment.columnWidth;
                        // The width is rounded up to whole points so that neighbouring segments
                        // overlap slightly and leave no gaps: at 8.4 points and scale 2, column 1
                        // spans 16.8 to 34.8 while column 2 begins at 33.6.
                        draw(scale * cellW * column, scale * (cellW * column + std::ceil(cellW)),
                             run.positions[k].y);
                    }
            };
            if (a.underlineStyle && *a.underlineStyle != 0) {
                const UnderlineStyle style = render::resolveUnderlineStyle(a);
                const Float4 color =
                    a.underlineColor ? float4(*a.underlineColor) : defaultForeground;
                // A double underline is made of two single ones: this one at the normal position
                // and a second one added below.
                const UnderlineStyle drawn =
                    style == UnderlineStyle::double_ ? UnderlineStyle::single : style;
                eachGlyphCell([&](double x0, double x1, double y) {
                    const double centre = scale * (baseline + y + nm.underlinePosition);
                    appendUnderlineSegments(x0, x1, centre, scale * decorationThickness, color,
                                            drawn, scale, transform, lineClip, out.decorationCells);
                    // Lower by the thickness plus one point, which leaves a gap of one point
                    // between the two lines whatever their thickness.
                    if (style == UnderlineStyle::double_)
                        appendUnderlineSegments(
                            x0, x1,
                            scale * (baseline + y + nm.underlinePosition - decorationThickness - 1),
                            scale * decorationThickness, color, UnderlineStyle::single, scale,
                            transform, lineClip, out.decorationCells);
                });
            }
            if (a.strikethroughStyle && *a.strikethroughStyle != 0) {
                const int r = *a.strikethroughStyle;
                // Strikethrough follows the run's own font, as its height depends on that font's
                // x-height; underlines use the normal font and so stay level across fonts.
                const render::FontMetrics& fm = a.font ? a.font->metrics() : nm;
                const Float4 color =
                    a.strikethroughColor ? float4(*a.strikethroughColor) : defaultForeground;
                const double t = std::max(0.5, std::round(scale * fm.underlineThickness) / scale);
                // Dotted is tested first and wins when dashed bits are set too.
                const UnderlineStyle style = (r & 0x100)   ? UnderlineStyle::dotted
                                             : (r & 0x600) ? UnderlineStyle::dashed
                                                           : UnderlineStyle::single;
                eachGlyphCell([&](double x0, double x1, double y) {
                    // Half the x-height plus half the thickness above the baseline: an x-height of
                    // 7 and a thickness of 1 give 4 points.
                    const double mid = baseline + y + (t + fm.xHeight) / 2;
                    appendUnderlineSegments(x0, x1, scale * mid, scale * t, color, style, scale,
                                            transform, lineClip, out.decorationCells);
                    // Both bits of the mask must be set for a second line, one alone is not
                    // enough. 0x109 passes this test and is dotted as well, so it gives two dotted
                    // lines.
                    if ((r & 9) == 9)
                        appendUnderlineSegments(x0, x1, scale * (mid - t - 1), scale * t, color,
                                                style, scale, transform, lineClip,
                                                out.decorationCells);
                });
            }
        }
    }

    // Inline images hang from the row's top edge, one image pixel a point.
    if (line.images)
        for (const SnapshotImage& image : *line.images) {
            const GpuTextureId texture = inlineTexture(image);
            if (!texture) continue;
            // The y is the bottom edge: an image 40 high in a row whose top is at 480 spans 440 to
            // 480. It is drawn whole from this row, over the rows beneath if it is taller than the
            // cell.
            const FrameRect rect{cellW * image.col, rowTop - image.pixelHeight,
                                 static_cast<double>(image.pixelWidth),
                                 static_cast<double>(image.pixelHeight)};
            if (auto d = imageDraw(texture, rect, {0, 0, 1, 1}, transform, lineClip, scale))
                out.otherImageDraws.push_back(std::move(*d));
        }

    // Kitty placements: each row draws its own slice.
    const KittyGraphicsRenderSnapshot& kitty = snapshot.kitty.renderSnapshot;
    // Placement offsets are in image pixels and are divided by this to get points; zero or a
    // negative scale would break the division and counts as 1.
    const double imageScale = context.imageScale > 0 ? context.imageScale : 1;
    for (const KittyGraphicsRenderPlacement& p : kitty.placements) {
        const KittyGraphicsCellGeometry& g = p.geometry;
        // Virtual placements have no position of their own and are drawn through the placeholder
        // cells further down.
        if (p.isVirtual || screenRow < g.row || screenRow >= g.row + g.rows) continue;
        const auto found = kitty.imagesById.find(p.imageId);
        if (found == kitty.imagesById.end()) continue;
        const GpuTextureId texture = kittyTexture(p.imageId, kitty);
        if (!texture) continue;
        const double xOffset = p.pixelOffsetX / imageScale, yOffsetPx = p.pixelOffsetY / imageScale;
        // Lets every row rebuild the same full rectangle from its own position: a placement at row
        // 5 with 4 rows, seen from row 6, has 5 + 4 - 1 - 6 = 2 rows below, so its bottom is two
        // cells under this row's.
        const int rowsBelow = g.row + g.rows - 1 - screenRow;
        const FrameRect rect{cellW * g.column + xOffset, rowBottom - cellH * rowsBelow + yOffsetPx,
                             std::max(0.0, cellW * g.columns - xOffset),
                             std::max(0.0, cellH * g.rows - yOffsetPx)};
        const double W = found->second.width, H = found->second.height;
        const KittyGraphicsPixelRect& s = p.visibleSource;
        // The source y counts from the image's top and v from its bottom: in an image 100 high, y
        // 10 with height 30 gives v 0.6 and height 0.3. W and H cannot be zero here, as
        // kittyTexture() gives no texture for such images.
        const FrameRect uv{s.x / W, (H - s.y - s.height) / H, s.width / W, s.height / H};
        // Clipped to the row's band on every kind of row, not just double-height ones. Without it
        // each row would draw the whole image again.
        auto d = imageDraw(texture, rect, uv, transform, band, scale);
        if (!d) continue;
        if (p.zIndex < belowBackgroundLimit)
            out.belowBackgroundImageDraws.push_back(std::move(*d));
        else if (p.zIndex < 0)
            out.underImageDraws.push_back(std::move(*d));
        else
            out.overImageDraws.push_back(std::move(*d));
    }

    // Unicode-placeholder cells of virtual placements.
    for (const KittyPlaceholderCell& c : line.placeholderCells) {
        const KittyGraphicsRenderPlacement* match = nullptr;
        // The first placement that fits wins, so their order matters. A cell with placement id 0
        // accepts any placement of its image, and a cell outside the placement's grid, such as row
        // 3 of 3, does not match it.
        for (const KittyGraphicsRenderPlacement& p : kitty.placements) {
            const KittyGraphicsCellGeometry& g = p.geometry;
            if (p.isVirtual && p.imageId == c.imageId &&
                (c.placementId == 0 || c.placementId == p.placementId) && g.columns >= 1 &&
                g.rows >= 1 && c.placeholderRow < g.rows && c.placeholderCol < g.columns) {
                match = &p;
                break;
            }
        }
        if (!match) continue;
        const GpuTextureId texture = kittyTexture(match->imageId, kitty);
        if (!texture) continue;
        // at() cannot throw here: kittyTexture() returns a texture only for an image present in
        // this same map.
        const KittyGraphicsRenderImage& image = kitty.imagesById.at(match->imageId);
        const KittyGraphicsCellGeometry& g = match->geometry;
        // The whole placement is worked back from this one cell: at column 12 with placeholder
        // column 2 it starts at column 10, and with placeholder row 1 of 4 its bottom lies two
        // cells below this row. Each cell can thus be drawn without knowing its neighbours.
        const FrameRect placement{
            cellW * (c.col - c.placeholderCol) + match->pixelOffsetX / imageScale,
            rowBottom + cellH * c.placeholderRow - cellH * (g.rows - 1) -
                match->pixelOffsetY / imageScale,
            cellW * g.columns, cellH * g.rows};
        if (!(placement.width > 0) || !(placement.height > 0)) continue;
        const KittyGraphicsPixelRect& s = match->visibleSource;
        const auto geometry =
            kittyVirtualImageGeometry(s.x, s.y, s.width, s.height, image.width, image.height,
                                      placement, {cellW * c.col, rowBottom, cellW, cellH}, scale);
        if (!geometry) continue;
        // The line clip is enough here, as the geometry was computed for this single cell and not
        // for the whole placement.
        if (auto d = imageDraw(texture, geometry->visibleRect, geometry->uvRect, transform,
                               lineClip, scale))
            out.placeholderImageDraws.push_back(std::move(*d));
    }
    return out;
}

}  // namespace tervix::gpu
