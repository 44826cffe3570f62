// The cursor as the snapshot records it: where it is, logically and after
// bidi reordering, and everything the caret needs to draw the cell under
// it without the terminal lock.
#pragma once

#include <cstdint>
#include <string>

#include "tervix/core/frame/frame_color.h"
#include "tervix/core/frame/frame_font.h"
#include "tervix/core/frame/glyph_fallback.h"
#include "tervix/core/storage/attribute.h"
#include "tervix/core/storage/buffer_line.h"

namespace tervix {

struct CaretRenderData {
    // The scalar, the cluster's first scalar, or 0.
    char32_t code = 0;
    // 1 normal, 2 wide leading half, 0 trailing half.
    int width = 1;
    // For a background-only blank, the default attribute with its background.
    Attribute cellAttribute;
    // UTF-8; a space when the cell shows nothing.
    std::string character = " ";
    // What the character is drawn with: the font of the cell's style (or a
    // fallback font with its placement policy), the caret colour as
    // foreground and the caret text colour as background, swapped for an
    // inverse attribute.
    FrameFontReference font;
    GlyphPlacementPolicyReference glyphPolicy;
    FrameColor foreground;
    FrameColor background;
    FrameColor cursorColor;
    FrameColor textColor;
    bool textBlinkVisible = true;
    bool customBlockGlyphs = true;
    FrameFontReference normalFont;
    // Fonts and policies compare as the same object.
    friend bool operator==(const CaretRenderData&, const CaretRenderData&) = default;
};

struct SnapshotCursor {
    // yBase + y.
    int absoluteRow = 0;
    // absoluteRow - yDisp; off the screen while the view is scrolled back.
    int screenRow = 0;
    // The cursor column clamped to the line's stored cells.
    int logicalCol = 0;
    int visualCol = 0;
    // 2 on the leading half of a wide cell.
    int columnWidth = 1;
    BufferLine::RenderLineMode renderMode = BufferLine::RenderLineMode::single;
    bool hidden = false;
    CaretRenderData renderData;
};

}  // namespace tervix
