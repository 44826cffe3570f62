// The caret: a filled block, underline or bar while focused (a block redraws
// the character under it in the caret's text colour), a hollow rectangle
// while not. It draws from the snapshot's cursor data, without the terminal.
#pragma once

#include "tervix/core/frame/snapshot_cursor.h"
#include "tervix/core/frame/terminal_snapshot.h"
#include "tervix/core/output/cursor_style.h"
#include "tervix/render/canvas.h"
#include "tervix/render/text_shaper.h"

namespace tervix::render {

// bounds: the caret's rectangle (points, y down). cell: the view's cell
// size, none (zero) when it has none. glyphColumnWidth: the character's
// width in cells.
void drawCaret(Canvas& canvas, const FrameRect& bounds, bool hasFocus,
               const CaretRenderData& caret, int glyphColumnWidth, CursorStyle style,
               FrameSize cell, TextShaper& shaper);

// The caret's rectangle over the snapshot's cursor cell (twice as wide on a
// double-size line); none without a cursor, for a hidden one, or one off
// the screen.
std::optional<FrameRect> snapshotCaretRect(const TerminalSnapshot& snapshot, FrameSize cell);

// The snapshot's cursor drawn as the caret over its cell, as a caret view
// over the drawn frame would show it.
void drawSnapshotCaret(Canvas& canvas, const TerminalSnapshot& snapshot, FrameSize cell,
                       bool hasFocus, TextShaper& shaper);

}  // namespace tervix::render
