// The visible rows of a terminal as a frame to draw, with the bidi layout of
// each row. Made and drawn while the caller holds the terminal lock; the
// rows point into the terminal's buffer.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "tervix/core/buffer/bidi_presentation_state.h"
#include "tervix/render/frame_drawing.h"

namespace tervix {
class Terminal;
}

namespace tervix::render {

struct TerminalFrame {
    FrameRows rows;
    std::vector<std::optional<BidiRowLayout>> layouts;  // by rows.rows index
};

// cursorFocused: the caret as drawn for a focused view; none hides it.
TerminalFrame captureTerminalFrame(Terminal& terminal, const SnapshotRenderContext& context,
                                   BidiHostPolicy policy, std::optional<bool> cursorFocused);

}  // namespace tervix::render
