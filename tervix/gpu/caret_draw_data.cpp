/*
 * Turns the snapshot's cursor into coloured and textured quads. build rejects a caret that is not
 * to be drawn, works out its rectangle in pixels and emits the shape for the style and focus. For
 * a focused block it then calls appendCharacter, which adds the character either as one custom
 * glyph or as shaped font glyphs, cut to that same rectangle. Geometry is worked out in points and
 * multiplied by scale, while glyph bitmaps and their bearings are in pixels already.
 */
#include "tervix/gpu/caret_draw_data.h"

#include <algorithm>
#include <cmath>

#include "tervix/core/unicode/text_encoding.h"
#include "tervix/core/unicode/unicode_util.h"
#include "tervix/gpu/custom_glyphs.h"
#include "tervix/gpu/quad_geometry.h"
#include "tervix/gpu/row_draw_data.h"
#include "tervix/render/glyph_fallback.h"
#include "tervix/render/glyph_slot_fit.h"
#include "tervix/render/render_context.h"
#include "tervix/render/terminal_font.h"

namespace tervix::gpu {

namespace {

using Mode = BufferLine::RenderLineMode;

bool isBlinking(CursorStyle s) {
    return s == CursorStyle::blinkBlock || s == CursorStyle::blinkUnderline ||
           s == CursorStyle::blinkBar;
}
bool isBlock(CursorStyle s) {
    return s == CursorStyle::blinkBlock || s == CursorStyle::steadyBlock;
}
bool isUnderline(CursorStyle s) {
    return s == CursorStyle::blinkUnderline || s == CursorStyle::steadyUnderline;
}

// A non-zero corner component picks the far edge. The colour is stored as given, because the alpha
// multiplication for solid fills happens at drawing time.
void appendQuad(std::vector<ColorVertex>& out, double x0, double y0, double x1, double y1,
                Float4 color) {
    for (const Float2& c : kQuadCorners) {
        ColorVertex v;
        v.position = {static_cast<float>(c.x ? x1 : x0), static_cast<float>(c.y ? y1 : y0)};
        v.color = color;
        out.push_back(v);
    }
}

// The same corner picks both the position and the texture coordinate, so the two stay paired.
void appendQuad(std::vector<GlyphVertex>& out, const TexturedQuad& q, Float4 color) {
    for (const Float2& c : kQuadCorners)
        out.push_back({{c.x ? q.rect.x1 : q.rect.x0, c.y ? q.rect.y1 : q.rect.y0},
                       {c.x ? q.u1 : q.u0, c.y ? q.v1 : q.v0},
                       color});
}

// Drawing only scales a gray glyph's colour by the coverage, so the colour must already carry its
// alpha.
Float4 premultipliedColor(Float4 c) {
    return {c.r * c.a, c.g * c.a, c.b * c.a, c.a};
}

}  // namespace

CaretDrawData CaretDrawDataBuilder::build(const TerminalSnapshot& snapshot,
                                          const SnapshotRenderContext& context, double scale,
                                          int firstRow, int lastRow, bool blinkOn) {
    CaretDrawData out;
    if (!snapshot.cursor || snapshot.cursor->hidden) return out;
    const SnapshotCursor& cursor = *snapshot.cursor;
    if (cursor.absoluteRow < firstRow || cursor.absoluteRow > lastRow || cursor.visualCol < 0 ||
        cursor.visualCol >= snapshot.cols)
        return out;
    const CursorStyle style = snapshot.cursorStyle;
    // A view without focus ignores the blink phase and keeps its hollow box on screen.
    if (context.cursorHasFocus && isBlinking(style) && !blinkOn) return out;

    const double cellW = context.cellDimension.width, cellH = context.cellDimension.height;
    const int screenRow = cursor.absoluteRow - snapshot.yDisp;
    // Row 0 is at the top while y grows upwards. With a view 400 high, cells 20 high and scale 2,
    // row 0 has its bottom at 2 * (400 - 20) = 760 and its top at 800.
    const double bottom = scale * (context.viewBounds.height - cellH * (screenRow + 1));
    const double top = bottom + cellH * scale;
    // Double-size lines widen the caret; it keeps one row's height.
    const double f = cursor.renderMode == Mode::single ? 1 : 2;
    // The factor applies to the column offset as well as the width. At column 5 with cells 10 wide
    // and scale 2, a single line gives x0 = 100 and a double one x0 = 200, with a caret 40 wide
    // instead of 20.
    const double x0 = cellW * scale * cursor.visualCol * f;
    const double x1 = x0 + cursor.columnWidth * cellW * scale * f;
    const Float4 color = float4(cursor.renderData.cursorColor);

    if (!context.cursorHasFocus) {
        // The edges are at least one pixel thick. The two side quads start and end one thickness
        // inside, so the corners are covered once and a translucent colour does not blend there
        // twice.
        const double t = std::max(1.5 * scale, 1.0);
        appendQuad(out.colorVertices, x0, bottom, x1, bottom + t, color);
        appendQuad(out.colorVertices, x0, top - t, x1, top, color);
        appendQuad(out.colorVertices, x0, bottom + t, x0 + t, top - t, color);
        appendQuad(out.colorVertices, x1 - t, bottom + t, x1, top - t, color);
        return out;
    }
    const double thin = std::max(2 * scale, 1.0);
    if (isUnderline(style)) {
        appendQuad(out.colorVertices, x0, bottom, x1, bottom + thin, color);
    } else if (!isBlock(style)) {
        // Styles that are neither underline nor block end up here, as a vertical bar at the left
        // edge.
        appendQuad(out.colorVertices, x0, bottom, x0 + thin, top, color);
    } else {
        appendQuad(out.colorVertices, x0, bottom, x1, top, color);
        const CaretRenderData& data = cursor.renderData;
        // While blinking text is in its hidden phase the block is still drawn, but the character
        // is left out, in step with the row's text.
        if (snapshot.style.textBlinkVisible ||
            !data.cellAttribute.style.contains(CharacterStyle::blink))
            appendCharacter(cursor, context, scale, x0, bottom, x1, top, f, out);
    }
    return out;
}

// Adds the character over the block that build has already appended. It returns without adding
// anything when there is no font set, no glyph or nothing visible to draw, which leaves a plain
// block.
void CaretDrawDataBuilder::appendCharacter(const SnapshotCursor& cursor,
                                           const SnapshotRenderContext& context, double scale,
                                           double x0, double bottom, double x1, double top,
                                           double lineFactor, CaretDrawData& out) {
    const CaretRenderData& data = cursor.renderData;
    const Float4 textColor = premultipliedColor(float4(data.textColor));
    const ClipRect caretRect{static_cast<float>(x0), static_cast<float>(bottom),
                             static_cast<float>(x1), static_cast<float>(top)};

    if (data.customBlockGlyphs && isSolidPowerline(data.code)) {
        // The glyph is requested in whole pixels, at least 1 by 1, so it can map one to one to the
        // screen.
        const int width = std::max(1, static_cast<int>(std::lround(x1 - x0)));
        const int height =
            std::max(1, static_cast<int>(std::lround(context.cellDimension.height * scale)));
        const auto entry = glyphs_.customGlyphEntry(data.code, width, height, scale, 0, true);
        if (!entry || entry->width <= 0 || entry->height <= 0) return;
        // The bitmap may be larger than the caret. The quad is then cut at the right and top, and
        // the texture range shrinks by the same share: 15 visible pixels of a 20 pixel entry keep
        // 0.75 of the region's width.
        const double right = std::min(x1, x0 + entry->width);
        const double upper = std::min(top, bottom + entry->height);
        if (!(right > x0) || !(upper > bottom)) return;
        const float side = static_cast<float>(glyphs_.grayscaleAtlas().size());
        const AtlasRegion& r = entry->region;
        const double keptW = (right - x0) / entry->width, keptH = (upper - bottom) / entry->height;
        appendQuad(out.glyphVerticesGray,
                   {{static_cast<float>(x0), static_cast<float>(bottom), static_cast<float>(right),
                     static_cast<float>(upper)},
                    r.x / side,
                    r.y / side,
                    static_cast<float>((r.x + r.width * keptW) / side),
                    static_cast<float>((r.y + r.height * keptH) / side)},
                   textColor);
        // The page run counts vertices, so one quad adds 6. Runs must be added in the order of the
        // vertices for the two lists to match.
        addPageRun(out.glyphGrayPages, r.page, 6);
        return;
    }

    render::FontSet* fonts = render::fontSet(context);
    if (!fonts) return;
    const render::GlyphPlacementPolicy* policy = render::placementPolicyOf(data.glyphPolicy);
    const render::FontFace* styleFace = render::faceOf(data.font);
    // A cell without a font of its own uses the normal face.
    const render::FontFace& style = styleFace ? *styleFace : *fonts->normal();
    // Text that is not well-formed UTF-8 becomes a space, and a leading space draws nothing.
    std::u32string text = utf8Scalars(data.character).value_or(U" ");
    if (text.empty() || text[0] == U' ') return;
    if (text.size() == 1 && !policy) {
        // The text selector is added only when no placement policy applies. This has to come
        // before ordinals is sized and the text is shaped, since it lengthens the text by one
        // scalar.
        const std::uint32_t one[] = {static_cast<std::uint32_t>(text[0])};
        if (UnicodeUtil::prefersTextPresentation(one)) text += U'\uFE0E';
    }
    const render::FontMetrics& normal = fonts->normal()->metrics();
    const FrameSize cell = context.cellDimension;
    const double bottomPts = bottom / scale;
    const double baseline = bottomPts + render::baselineOffset(normal, cell.height);
    const int columnWidth = std::max(1, cursor.columnWidth);
    const double cellX = cell.width * cursor.visualCol * lineFactor;
    std::vector<int> ordinals(text.size(), 0);
    // The vector is kept between calls to reuse its memory, so the runs of the previous caret must
    // go first.
    runs_.clear();
    shaper_.shape(*fonts, style, text, 0, static_cast<int>(text.size()), ordinals, runs_);
    for (const render::ShapedRun& run : runs_) {
        if (run.glyphs.empty() || !run.face) continue;
        const render::FontFace& face = *run.face;
        // The character's first glyph decides the fit; marks follow it.
        const render::GlyphSlotFit fit = render::cellGlyphFit(
            face, run.glyphs[0], columnWidth, cell, normal, policy, &face == &style);
        const std::uint32_t token = glyphs_.rasterFontToken(face, face.pointSize() * scale);
        const std::uint32_t fullToken = glyphs_.profileFullFontToken(token, face, face, scale);
        // A glyph counts as fitted when it spans two columns or more, has a policy or comes from a
        // face other than the cell's own.
        const bool needsFit = columnWidth >= 2 || policy || &face != &style;
        std::optional<GlyphMetricsFont> metricsFont;
        for (std::size_t i = 0; i < run.glyphs.size(); ++i) {
            glyphs_.recordProfileGlyphIdentityAlias(fullToken, token, run.glyphs[i]);
            const auto resolved =
                glyphs_.glyphEntry(token, face, scale, metricsFont, run.glyphs[i]);
            // Glyphs without a bitmap are skipped, but the rest of the run is still drawn.
            if (!resolved || resolved->entry.width <= 0 || resolved->entry.height <= 0) continue;
            glyphs_.countSlotFit(*resolved, needsFit, face, scale, metricsFont, run.glyphs[i]);
            // Horizontal offsets are measured from the run's first glyph, so that glyph starts at
            // the cell's left edge plus the fit and its bearing. The bearing stays outside the
            // multiplication by scale because it is in pixels.
            const GlyphEntry& e = resolved->entry;
            // Offsets are y down; the records count y upwards.
            const double gx0 = scale * (fit.dx * lineFactor + cellX +
                                        fit.scaleX * (run.offsets[i].x - run.offsets[0].x)) +
                               e.bearingX * fit.scaleX;
            const double gy0 = scale * (baseline + fit.dy - fit.scaleY * run.offsets[i].y) +
                               e.bearingY * fit.scaleY;
            const GlyphAtlas& atlas = glyphs_.atlas(e.atlasKind);
            const float side = static_cast<float>(atlas.size());
            const TexturedQuad quad{{static_cast<float>(gx0), static_cast<float>(gy0),
                                     static_cast<float>(gx0 + e.width * fit.scaleX),
                                     static_cast<float>(gy0 + e.height * fit.scaleY)},
                                    e.region.x / side,
                                    e.region.y / side,
                                    (e.region.x + e.region.width) / side,
                                    (e.region.y + e.region.height) / side};
            // Ink that reaches past the caret is cut off, so the text colour does not spill onto
            // neighbouring cells. A glyph wholly outside gives no quad.
            const auto clipped = clipRect(quad, caretRect);
            if (!clipped) continue;
            if (e.atlasKind == GlyphAtlasKind::color) {
                // White leaves a colour glyph's own colours unchanged; the caret's text colour
                // applies only to gray glyphs.
                appendQuad(out.glyphVerticesColor, *clipped, {1, 1, 1, 1});
                addPageRun(out.glyphColorPages, e.region.page, 6);
            } else {
                appendQuad(out.glyphVerticesGray, *clipped, textColor);
                addPageRun(out.glyphGrayPages, e.region.page, 6);
            }
        }
    }
}

}  // namespace tervix::gpu
