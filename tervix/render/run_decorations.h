// Underlines (single, double, curly, dotted, dashed) and strikethroughs of
// one run, one cell-wide segment per glyph position, as device-pixel-snapped
// strokes.
#pragma once

#include <span>

#include "tervix/core/storage/attribute.h"
#include "tervix/render/canvas.h"
#include "tervix/render/font_face.h"
#include "tervix/render/row_text_builder.h"

namespace tervix::render {

// The style to draw: the package's own value when valid, else from the
// standard bits (double wins over dots, dots over dashes).
UnderlineStyle resolveUnderlineStyle(const TextAttributes& attributes);

// The path and stroke a drawing reuses from run to run, so decorations
// allocate nothing once drawn before.
struct DecorationScratch {
    Path path;
    StrokeStyle stroke;
};

// positions: the left edge of each glyph's cell on the baseline (y down).
// runFont: the run face's metrics (strikethrough), normal: the frame's
// normal face's (underline). defaultColor when no colour is given.
void drawRunDecorations(Canvas& canvas, const TextAttributes& attributes,
                        std::span<const FramePoint> positions, const FontMetrics* runFont,
                        const FontMetrics& normal, double cellWidth, FrameColor defaultColor,
                        DecorationScratch& scratch);

}  // namespace tervix::render
