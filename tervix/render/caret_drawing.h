// The caret: a filled block, underline or bar while focused (a block redraws
// the character under it in the caret's text colour), a hollow rectangle
// while not.
#pragma once

#include <optional>
#include <string>

#include "tervix/core/terminal/cursor_style.h"
#include "tervix/render/canvas.h"
#include "tervix/render/render_context.h"
#include "tervix/render/text_shaper.h"

namespace tervix::render {

struct CaretRenderData {
    std::u32string text;  // the character under the caret; a space when none
    int glyphColumnWidth = 1;
    bool bold = false;
    bool italic = false;
    CursorStyle style = CursorStyle::blinkBlock;
    Rgba cursorColor;
    Rgba textColor;
};

// bounds: the caret's rectangle (points, y down). fallbackFont and policy:
// the host's icon font when the character is one of its icons.
void drawCaret(Canvas& canvas, const RectF& bounds, bool hasFocus, const CaretRenderData& caret,
               const SnapshotRenderContext& context, TextShaper& shaper,
               const FontFace* fallbackFont = nullptr,
               const TerminalGlyphPlacementPolicy* policy = nullptr);

}  // namespace tervix::render
