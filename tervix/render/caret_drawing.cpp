/*
 * Paints the caret from data captured in a snapshot. The cursor becomes a rectangle, and inside a
 * clip to it the focus and style choose an outline, a strip or a filled block. Only the focused
 * block goes on to repaint its character, as a powerline shape or as shaped glyphs fitted to the
 * cell.
 */
#include "tervix/render/caret_drawing.h"

#include <vector>

#include "tervix/core/unicode/text_encoding.h"
#include "tervix/core/unicode/unicode_util.h"
#include "tervix/render/glyph_fallback.h"
#include "tervix/render/glyph_slot_fit.h"
#include "tervix/render/powerline.h"
#include "tervix/render/terminal_font.h"

namespace tervix::render {

namespace {

bool isBlock(CursorStyle s) { return s == CursorStyle::blinkBlock || s == CursorStyle::steadyBlock; }
bool isUnderline(CursorStyle s) {
    return s == CursorStyle::blinkUnderline || s == CursorStyle::steadyUnderline;
}

void drawCharacter(Canvas& canvas, const FrameRect& bounds, const CaretRenderData& caret,
                   int glyphColumnWidth, FrameSize cell, TextShaper& shaper) {
    // A font of another kind, or one without a loaded set, draws no character and leaves the block
    // plain.
    const auto* normalFont = dynamic_cast<const TerminalFont*>(caret.normalFont.get());
    if (!normalFont || !normalFont->set()) return;
    FontSet& fonts = *normalFont->set();
    const GlyphPlacementPolicy* policy = placementPolicyOf(caret.glyphPolicy);
    const FontFace* styleFace = faceOf(caret.font);
    const FontFace& style = styleFace ? *styleFace : *fonts.normal();
    // Text that does not decode turns into a space, which the next check drops.
    std::u32string text = utf8Scalars(caret.character).value_or(U" ");
    if (text.empty() || text[0] == U' ') return;
    // Only a lone scalar gets the text variation selector, since a longer sequence may carry its
    // own. It must be added before ordinals is sized from text below.
    if (text.size() == 1 && !policy) {
        const std::uint32_t one[] = {static_cast<std::uint32_t>(text[0])};
        if (UnicodeUtil::prefersTextPresentation(one)) text += U'\uFE0E';
    }
    const FontMetrics& normal = fonts.normal()->metrics();
    const double cellHeight = cell.height > 0 ? cell.height : bounds.height;
    // The baseline comes from the normal font even when a bold or fallback face draws the glyph,
    // so the face does not shift the line the character stands on.
    const double baseline = bounds.y + cellHeight - baselineOffset(normal, cellHeight);
    std::vector<int> ordinals(text.size(), 0);
    ShapedRuns runs;
    shaper.shape(fonts, style, text, 0, static_cast<int>(text.size()), ordinals, runs);
    for (const ShapedRun& run : runs) {
        if (run.glyphs.empty()) continue;
        // The character's first glyph decides the fit; marks follow it.
        const GlyphSlotFit fit = cellGlyphFit(*run.face, run.glyphs[0], glyphColumnWidth, cell,
                                              normal, policy, run.face == &style);
        // Offsets are taken relative to the run's first glyph, which cancels any pen advance
        // before it. y grows downwards, so a positive fit.dy raises the glyph.
        for (std::size_t i = 0; i < run.glyphs.size(); ++i) {
            // Every glyph starts at the caret's left edge.
            const FramePoint at{
                bounds.x + fit.dx + fit.scaleX * (run.offsets[i].x - run.offsets[0].x),
                baseline - fit.dy + fit.scaleY * run.offsets[i].y};
            const std::uint32_t glyph = run.glyphs[i];
            // A glyph run carries a single size factor, so unequal factors go through the canvas
            // transform. Translating first keeps the position itself unscaled, and restoring after
            // each glyph stops the transforms from adding up.
            if (fit.scaleX != fit.scaleY) {
                canvas.save();
                canvas.translate(at.x, at.y);
                canvas.scaleBy(fit.scaleX, fit.scaleY);
                const FramePoint origin{0, 0};
                canvas.drawGlyphs({run.face, 1, {&glyph, 1}, {&origin, 1}}, caret.textColor);
                canvas.restore();
            } else {
                canvas.drawGlyphs({run.face, fit.scaleX, {&glyph, 1}, {&at, 1}}, caret.textColor);
            }
        }
    }
}

}  // namespace

void drawCaret(Canvas& canvas, const FrameRect& bounds, bool hasFocus,
               const CaretRenderData& caret, int glyphColumnWidth, CursorStyle style,
               FrameSize cell, TextShaper& shaper) {
    if (bounds.isEmpty()) return;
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
        // This early exit needs its own restore to balance the save above; otherwise the clip
        // would stay on the canvas.
        canvas.restore();
        return;
    }
    if (isUnderline(style)) {
        // On a caret lower than 2 points the strip starts above bounds, and the clip cuts off the
        // excess.
        canvas.fillRect({bounds.x, bounds.bottom() - 2, bounds.width, 2}, caret.cursorColor);
    } else if (!isBlock(style)) {
        // Whatever is neither underline nor block ends up as a bar, including a style added later.
        canvas.fillRect({bounds.x, bounds.y, 2, bounds.height}, caret.cursorColor);
    } else {
        // The fill must come first, as the character is painted over it.
        canvas.fillRect(bounds, caret.cursorColor);
        const double scale = canvas.scale();
        if (powerlineGlyph(caret.code) && caret.customBlockGlyphs) {
            drawPowerlineShape(canvas, caret.code, bounds, scale, scale, caret.textColor);
        } else {
            drawCharacter(canvas, bounds, caret, std::max(1, glyphColumnWidth), cell, shaper);
        }
    }
    canvas.restore();
}

std::optional<FrameRect> snapshotCaretRect(const TerminalSnapshot& snapshot, FrameSize cell) {
    if (!snapshot.cursor || snapshot.cursor->hidden) return std::nullopt;
    const SnapshotCursor& c = *snapshot.cursor;
    if (c.screenRow < 0 || c.screenRow >= static_cast<int>(snapshot.rows.size()))
        return std::nullopt;
    // Columns count in cells of the line, so doubling affects both position and width: with cells
    // 8 wide, column 3 on a double-size line starts at 48 and is 16 wide. Rows keep their height.
    const double f = c.renderMode == BufferLine::RenderLineMode::single ? 1 : 2;
    return FrameRect{f * cell.width * c.visualCol, cell.height * c.screenRow,
                     f * cell.width * c.columnWidth, cell.height};
}

void drawSnapshotCaret(Canvas& canvas, const TerminalSnapshot& snapshot, FrameSize cell,
                       bool hasFocus, TextShaper& shaper) {
    // A rectangle comes back only when the snapshot has a cursor, which the dereferences below
    // rely on.
    const auto rect = snapshotCaretRect(snapshot, cell);
    if (!rect) return;
    drawCaret(canvas, *rect, hasFocus, snapshot.cursor->renderData, snapshot.cursor->columnWidth,
              snapshot.cursorStyle, cell, shaper);
}

}  // namespace tervix::render
