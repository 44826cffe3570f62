// A pane's terminal view as the terminal store drives it. The Qt terminal
// widget implements it; tests implement it on a headless terminal. The store
// owns one per daemon terminal; containers in the window borrow it.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/config/ghostty_settings.h"
#include "app/core/config/terminal_colours.h"

namespace app {

struct Grid {
    int cols = 0;
    int rows = 0;
    friend bool operator==(const Grid&, const Grid&) = default;
};

// From byte `offset` of a run of history on, the program wrote for `grid`.
struct WrittenGrid {
    std::size_t offset = 0;
    Grid grid;
    friend bool operator==(const WrittenGrid&, const WrittenGrid&) = default;
};

class PaneTerminal {
  public:
    virtual ~PaneTerminal() = default;

    // Host output, parsed as the terminal's own output.
    virtual void feed(std::string_view bytes) = 0;
    // Output the program wrote earlier (the daemon's history, or what was
    // held while the pane had no view), fed to rebuild the screen only: no
    // reply reaches the program and no side effect runs (clipboard, bell,
    // notification, prompt). Its questions were asked long ago; an answer
    // now would be typed into whatever reads the pane today.
    virtual void feedHistory(std::string_view bytes) = 0;
    // History written at the window sizes `grids` give (offsets ascending,
    // the first 0): a program that moves to absolute rows drew for the size
    // it had, so its bytes rebuild its screen only at that size. The
    // terminal takes each size where it began, as the live one did, and
    // then its own grid again (replayAtWrittenGrids).
    virtual void feedHistory(std::string_view bytes, const std::vector<WrittenGrid>& grids) = 0;
    // The view's current grid; zero columns before it has been measured.
    virtual Grid grid() const = 0;
    // Whether the view is in a window.
    virtual bool inWindow() const = 0;
    // Whether its container shows the focused pane and is in a window.
    virtual bool focusedInWindow() const = 0;
    // Pinned: exactly the grid's size at the top left of the container,
    // keeping that size when the container changes. Otherwise: fills it.
    virtual void place(std::optional<Grid> pinned) = 0;
    // Taken off screen (its block went away or the daemon changed).
    virtual void removeFromContainer() = 0;
    // Takes the place of `before` on screen, with the keyboard focus it
    // held, and takes `before` off screen: a new daemon reused the pane's id
    // for a new terminal, and the pane shows that one now.
    virtual void takePlaceOf(PaneTerminal& before) { before.removeFromContainer(); }
    virtual void setFont(const ViewFont& font) = 0;
    virtual void setCursorStyle(CursorStyle style) = 0;
    virtual void setColours(const ViewColours& colours) = 0;
    // Pastes text as the person's paste would (not as key presses).
    virtual void pasteText(std::string_view /*text*/) {}
    // Whether more output waits to be parsed than the view takes before
    // its source should stop reading; onDrained follows once it caught up.
    virtual bool backlogged() const { return false; }

    // The daemon terminal while the view shows a running one; cleared when
    // its process ended, and never set again on the same view. Input, sizes
    // and claims go out only while it is set.
    std::optional<std::string> terminal;
    // Run at the start of every click, before the view's own handling.
    std::function<void()> onFocus;
    // Run once, on the first frame with a positive size; the view clears it
    // before running it.
    std::function<void()> onSized;
    // Run on the store's thread when a backlogged view has caught up.
    std::function<void()> onDrained;
    // Set by the store when the view asked to open a link during this click.
    bool openedLink = false;
};

}  // namespace app
