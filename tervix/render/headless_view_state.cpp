/*
 * Fills a frame state from a terminal and a font set in one pass: the cell size gives the bounds
 * and device pixel sizes, then the terminal's colours fill the appearance. A null font set gives a
 * default cell size, and the sizes derived from it follow.
 */
#include "tervix/render/headless_view_state.h"

#include <cmath>

#include "tervix/core/terminal/terminal.h"
#include "tervix/render/terminal_font.h"

namespace tervix::render {

FrameViewState headlessViewState(const Terminal& terminal, const std::shared_ptr<FontSet>& fonts,
                                 double scale, bool hasFocus) {
    FrameViewState state;
    state.fonts = frameFonts(fonts);
    state.cellDimension = fonts ? fonts->cell() : FrameSize{};
    const double width = state.cellDimension.width * terminal.cols();
    const double height = state.cellDimension.height * terminal.rows();
    state.viewBounds = {0, 0, width, height};
    state.viewFrameHeight = height;
    state.renderingScale = scale;
    state.imageScale = scale;
    // Never less than one pixel: a width of 8.4 at scale 1.5 is 12.6 and gives 13, while 0.2 at
    // scale 1 rounds to 0 and gives 1.
    state.cellPixelWidth = std::max(1, static_cast<int>(std::lround(state.cellDimension.width * scale)));
    state.cellPixelHeight =
        std::max(1, static_cast<int>(std::lround(state.cellDimension.height * scale)));
    state.cursorHasFocus = hasFocus;
    state.antiAliasCustomBlockGlyphs = false;
    FrameColor fg = FrameColor::fromTerminalColor(terminal.foregroundColor());
    FrameColor bg = FrameColor::fromTerminalColor(terminal.backgroundColor());
    // Reverse video (DECSCNM) swaps the two defaults for the whole screen.
    if (terminal.modes().reverseColors()) std::swap(fg, bg);
    FrameAppearance& a = state.appearance;
    a.effectiveForegroundColor = fg;
    a.effectiveBackgroundColor = bg;
    a.selectedTextBackgroundColor = {0.26, 0.42, 0.75, 1};
    a.selectedTextForegroundColor = {1, 1, 1, 1};
    // Reads fg after the swap above, so a caret without a colour of its own stays visible under
    // reverse video.
    a.caretColor = terminal.cursorColor() ? FrameColor::fromTerminalColor(*terminal.cursorColor()) : fg;
    a.caretTextColor = bg;
    return state;
}

}  // namespace tervix::render
