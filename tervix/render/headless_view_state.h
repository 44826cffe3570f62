// What a view would capture for a frame, made without a view: the fonts of
// a FontSet, its cell size, the terminal's own colours (swapped under
// reverse video) and fixed selection colours. For tools, benchmarks and
// tests that draw a terminal through a snapshot as a view would.
#pragma once

#include <memory>

#include "tervix/core/frame/frame_view_state.h"
#include "tervix/render/font_set.h"

namespace tervix {
class Terminal;
}

namespace tervix::render {

// The caller holds the terminal's lock.
FrameViewState headlessViewState(const Terminal& terminal, const std::shared_ptr<FontSet>& fonts,
                                 double scale, bool hasFocus = true);

}  // namespace tervix::render
