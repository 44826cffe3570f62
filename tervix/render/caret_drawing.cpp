#include "tervix/render/caret_drawing.h"

#include <vector>

#include "tervix/core/unicode/unicode_util.h"
#include "tervix/render/glyph_fallback.h"
#include "tervix/render/glyph_slot_fit.h"
#include "tervix/render/powerline.h"

namespace tervix::render {

namespace {

bool isBlock(CursorStyle s) { return s == CursorStyle::blinkBlock || s == CursorStyle::steadyBlock; }
bool isUnderline(CursorStyle s) {
    return s == CursorStyle::blinkUnderline || s == CursorStyle::steadyUnderline;
}

}  // namespace

void drawCaret(Canvas& canvas, const RectF& bounds, bool hasFocus, const CaretRenderData& caret,
               const SnapshotRenderContext& context, TextShaper& shaper,
               const FontFace* fallbackFont, const TerminalGlyphPlacementPolicy* policy) {
    if (!context.fonts || bounds.isEmpty()) return;
    canvas.save();
    canvas.clipRect(bounds);
    if (!hasFocus) {
        Path outline;
        outline.moveTo({bounds.left(), bounds.top()});
        outline.lineTo({bounds.right(), bounds.top()});
        outline.lineTo({bounds.right(), bounds.bottom()});
        outline.lineTo({bounds.left(), bounds.bottom()});
        outline.close();
        // Width 3 with the clip: 1.5 points show inside.
        canvas.strokePath(outline, caret.cursorColor, {3});
        canvas.restore();
        return;
    }
    if (isUnderline(caret.style)) {
        canvas.fillRect({bounds.x, bounds.bottom() - 2, bounds.width, 2}, caret.cursorColor);
    } else if (!isBlock(caret.style)) {
        canvas.fillRect({bounds.x, bounds.y, 2, bounds.height}, caret.cursorColor);
    } else {
        canvas.fillRect(bounds, caret.cursorColor);
        const char32_t first = caret.text.empty() ? U' ' : caret.text[0];
        const double scale = canvas.scale();
        if (powerlineGlyph(first) && context.customBlockGlyphs) {
            drawPowerlineShape(canvas, first, bounds, scale, scale, caret.textColor);
        } else if (!caret.text.empty() && first != U' ') {
            FontSet& fonts = *context.fonts;
            const FontFace& style =
                fallbackFont && policy ? *fallbackFont : *fonts.face(caret.bold, caret.italic);
            std::u32string text = caret.text;
            if (text.size() == 1 && !policy) {
                const std::uint32_t one[] = {static_cast<std::uint32_t>(text[0])};
                if (UnicodeUtil::prefersTextPresentation(one)) text += U'\uFE0E';
            }
            const FontMetrics& normal = fonts.normal()->metrics();
            const double cellHeight = context.cell.height > 0 ? context.cell.height : bounds.height;
            const double baseline = bounds.y + cellHeight - baselineOffset(normal, cellHeight);
            std::vector<int> ordinals(text.size(), 0);
            std::vector<ShapedRun> runs;
            shaper.shape(fonts, style, text, 0, static_cast<int>(text.size()), ordinals, runs);
            for (const ShapedRun& run : runs)
                for (std::size_t i = 0; i < run.glyphs.size(); ++i) {
                    const GlyphSlotFit fit =
                        fallbackFont && policy
                            ? glyphSlotFit(*run.face, run.glyphs[i], caret.glyphColumnWidth,
                                           context.cell, normal, *policy)
                            : glyphSlotFit(*run.face, run.glyphs[i], caret.glyphColumnWidth,
                                           context.cell, normal);
                    // Every glyph starts at the caret's left edge.
                    const PointF at{bounds.x + fit.dx + (i > 0 ? run.offsets[i].x - run.offsets[0].x : 0),
                                    baseline - fit.dy + run.offsets[i].y};
                    const std::uint32_t glyph = run.glyphs[i];
                    if (fit.scaleX != fit.scaleY) {
                        canvas.save();
                        canvas.translate(at.x, at.y);
                        canvas.scaleBy(fit.scaleX, fit.scaleY);
                        const PointF origin{0, 0};
                        canvas.drawGlyphs({run.face, 1, {&glyph, 1}, {&origin, 1}}, caret.textColor);
                        canvas.restore();
                    } else {
                        canvas.drawGlyphs({run.face, fit.scaleX, {&glyph, 1}, {&at, 1}},
                                          caret.textColor);
                    }
                }
        }
    }
    canvas.restore();
}

}  // namespace tervix::render
