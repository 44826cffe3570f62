#include "tervix/render/frame_drawing.h"

#include <cmath>

#include "tervix/render/glyph_fallback.h"
#include "tervix/render/glyph_slot_fit.h"
#include "tervix/render/run_decorations.h"

namespace tervix::render {

void FrameRenderer::draw(Canvas& canvas, const FrameRows& frame,
                         const SnapshotRenderContext& context, const RectF& bounds,
                         const RectF& dirty) {
    const CellDimension cell = context.cell;
    if (!context.fonts || !(cell.width > 0) || !(cell.height > 0)) return;
    const double offset = baselineOffset(context.fonts->normal()->metrics(), cell.height);
    const long long first = frame.yDisp + static_cast<long long>(std::trunc(dirty.top() / cell.height));
    const long long last =
        frame.yDisp + static_cast<long long>(std::trunc(dirty.bottom() / cell.height));
    canvas.clearRect(dirty);
    for (long long r = first; r <= last; ++r) {
        const long long index = r - frame.firstRow;
        if (index < 0 || index >= static_cast<long long>(frame.rows.size())) continue;
        const FrameRow& row = frame.rows[static_cast<std::size_t>(index)];
        if (!row.line) continue;
        drawRow(canvas, row, r, static_cast<int>(r - frame.yDisp), context, dirty, offset);
    }
    // The strip below the last whole row takes the background colour.
    const double remainder = std::fmod(bounds.height, cell.height);
    const RectF strip{0, bounds.height - remainder, bounds.width, remainder};
    if (remainder > 0 && dirty.intersects(strip))
        canvas.fillRect(strip, context.effectiveBackgroundColor);

    if (frame.caret) {
        const FrameCaret& c = *frame.caret;
        const RectF caretRect{cell.width * c.column, cell.height * c.row, cell.width * c.width,
                              cell.height};
        if (caretRect.intersects(dirty)) {
            const auto fallback = builder_.resolveGlyphFallback(
                c.data.text, context.fonts->face(c.data.bold, c.data.italic).get(), context);
            drawCaret(canvas, caretRect, c.hasFocus, c.data, context, shaper_,
                      fallback ? fallback->font : nullptr, fallback ? &fallback->policy : nullptr);
        }
    }
}

void FrameRenderer::drawRow(Canvas& canvas, const FrameRow& row, long long absoluteRow,
                            int screenRow, const SnapshotRenderContext& context, const RectF& dirty,
                            double offset) {
    const CellDimension cell = context.cell;
    const double rowTop = cell.height * screenRow;
    const double baseline = rowTop + cell.height - offset;
    using Mode = BufferLine::RenderLineMode;
    const Mode mode = row.line->renderMode();
    canvas.save();
    switch (mode) {
        case Mode::doubleWidth:
            canvas.scaleBy(2, 1);
            break;
        case Mode::doubledTop:
        case Mode::doubledDown: {
            // Twice the size about the top edge shows the upper half, about
            // the bottom edge the lower half.
            canvas.clipRect({0, rowTop, dirty.width + dirty.x, cell.height});
            const double pivot = mode == Mode::doubledTop ? rowTop : rowTop + cell.height;
            canvas.translate(0, pivot);
            canvas.scaleBy(2, 2);
            canvas.translate(0, -pivot);
            break;
        }
        case Mode::single:
            break;
    }

    ViewLineInfo line = builder_.buildRow(*row.line, row.bidi, absoluteRow, context);

    // Backgrounds.
    canvas.save();
    canvas.setAntialiasing(false);
    for (const ViewLineSegment& segment : line.segments) {
        for (const TextSpan& span : segment.spans) {
            const TextAttributes& a = *span.attributes;
            const std::optional<Rgba> background =
                a.selectionBackground ? a.selectionBackground
                                      : (a.explicitBackground ? std::optional(a.background) : std::nullopt);
            if (!background || span.length < 1) continue;
            const int lo = segment.textToCellOrdinal[static_cast<std::size_t>(span.start)];
            const int hi =
                segment.textToCellOrdinal[static_cast<std::size_t>(span.start + span.length - 1)] + 1;
            canvas.fillRect({cell.width * (segment.column + segment.columnWidth * lo), rowTop,
                             cell.width * segment.columnWidth * (hi - lo), cell.height},
                            *background);
        }
    }
    canvas.restore();

    const PointF lineOrigin{0, rowTop};
    const FontFace& normal = *context.fonts->normal();
    drawBoxDrawings(canvas, line.boxDrawings, lineOrigin, cell, normal.metrics().underlineThickness);
    drawBlockElements(canvas, line.blockElements, lineOrigin, cell, context.antiAliasCustomBlockGlyphs);
    drawPowerlineGlyphs(canvas, line.powerlineGlyphs, lineOrigin, mode, cell);

    canvas.setAntialiasing(true);
    for (const ViewLineSegment& segment : line.segments) {
        for (const TextSpan& span : segment.spans) {
            const TextAttributes& a = *span.attributes;
            const FontFace& style = a.font ? *a.font : normal;
            runs_.clear();
            shaper_.shape(*context.fonts, style, segment.text, span.start, span.length,
                          segment.textToCellOrdinal, runs_);
            const Rgba color = a.foreground;
            cellPositions_.clear();
            for (const ShapedRun& run : runs_) {
                positions_.clear();
                int previousOrdinal = -1;
                double cellFirstX = 0;
                const bool needsFit = segment.columnWidth >= 2 || a.glyphPolicy;
                for (std::size_t i = 0; i < run.glyphs.size(); ++i) {
                    const int textIndex = std::clamp(run.textIndices[i], 0,
                                                     static_cast<int>(segment.textToCellOrdinal.size()) - 1);
                    const int ordinal = segment.textToCellOrdinal.empty()
                                            ? 0
                                            : segment.textToCellOrdinal[static_cast<std::size_t>(textIndex)];
                    double x = cell.width * (segment.column + segment.columnWidth * ordinal);
                    if (ordinal == previousOrdinal) {
                        // Marks and cluster parts keep their offset inside the cell.
                        x += run.offsets[i].x - cellFirstX;
                    } else {
                        cellFirstX = run.offsets[i].x;
                        cellPositions_.push_back({x, baseline});
                    }
                    previousOrdinal = ordinal;
                    positions_.push_back({x, baseline + run.offsets[i].y});
                }
                if (!needsFit) {
                    canvas.drawGlyphs({run.face, 1, run.glyphs, positions_}, color);
                    continue;
                }
                for (std::size_t i = 0; i < run.glyphs.size(); ++i) {
                    const GlyphSlotFit fit =
                        a.glyphPolicy ? glyphSlotFit(*run.face, run.glyphs[i], segment.columnWidth,
                                                     cell, normal.metrics(), *a.glyphPolicy)
                                      : glyphSlotFit(*run.face, run.glyphs[i], segment.columnWidth,
                                                     cell, normal.metrics());
                    const PointF at{positions_[i].x + fit.dx, positions_[i].y - fit.dy};
                    if (fit.scaleX != fit.scaleY) {
                        // Stretched: the glyph is drawn in a scaled space.
                        canvas.save();
                        canvas.translate(at.x, at.y);
                        canvas.scaleBy(fit.scaleX, fit.scaleY);
                        const PointF origin{0, 0};
                        canvas.drawGlyphs({run.face, 1, {&run.glyphs[i], 1}, {&origin, 1}}, color);
                        canvas.restore();
                    } else {
                        canvas.drawGlyphs({run.face, fit.scaleX, {&run.glyphs[i], 1}, {&at, 1}}, color);
                    }
                }
            }
            if (a.hasDecorations())
                drawRunDecorations(canvas, a, cellPositions_, a.font ? &a.font->metrics() : nullptr,
                                   normal.metrics(), cell.width,
                                   context.effectiveForegroundColor);
        }
    }
    canvas.restore();
}

}  // namespace tervix::render
