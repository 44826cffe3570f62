// Shared pieces of the frame pipeline tests: a view state for a grid of
// cells, a font, and a view terminal with its render owner on a manual main
// thread, clock and timer queue.
#pragma once

#include <memory>
#include <string>

#include "tervix/core/frame/frame_view_state.h"
#include "tervix/core/frame/main_executor.h"
#include "tervix/core/frame/terminal_render_owner.h"
#include "tervix/core/frame/view_terminal.h"
#include "tervix/core/terminal/selection_service.h"
#include "tervix/core/search/search_service.h"
#include "tervix/core/tests/manual_timer_queue.h"
#include "tervix/core/tests/terminal_fixture.h"

namespace tervix::testing_support {

// A font double that has a glyph for every scalar except those listed in missing, so with the
// default empty list no character needs a fallback font.
class TestFont final : public FrameFont {
  public:
    explicit TestFont(double size = 12, std::u32string missing = {})
        : size_(size), missing_(std::move(missing)) {}
    double pointSize() const override { return size_; }
    bool hasGlyph(char32_t scalar) const override {
        return missing_.find(scalar) == std::u32string::npos;
    }
    // Tenths of a point survive the truncation, so size 12 gives 120; the missing set does not
    // enter, and fonts that differ only there share a hash.
    std::size_t cacheHash() const override { return static_cast<std::size_t>(size_ * 10); }

  private:
    double size_;
    std::u32string missing_;
};

// Cells of 8 x 16 points at scale 1 in a view exactly the grid's size.
inline FrameViewState viewStateFor(int cols, int rows) {
    FrameViewState state;
    auto font = std::make_shared<TestFont>();
    // All four style slots hold the same font object.
    state.fonts = {font, font, font, font};
    state.cellDimension = {8, 16};
    // A 20 x 5 grid gives 160 x 80 points, so no partial cell is left at the edges.
    state.viewBounds = {0, 0, 8.0 * cols, 16.0 * rows};
    state.viewFrameHeight = 16.0 * rows;
    state.cellPixelWidth = 8;
    state.cellPixelHeight = 16;
    state.appearance.effectiveForegroundColor = {1, 1, 1, 1};
    state.appearance.caretColor = {0, 1, 0, 1};
    state.appearance.caretTextColor = {0, 0, 0, 1};
    return state;
}

// The span borrows the string's storage. A temporary argument lasts only to the end of the full
// expression, which is enough for a direct call but not for a stored span.
inline std::span<const std::uint8_t> bytesOf(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The owner starts with no session. The terminal and its services exist from construction on, so a
// test can inspect them before it calls attach().
struct OwnerFixture {
    std::shared_ptr<ManualMainExecutor> main = std::make_shared<ManualMainExecutor>();
    std::shared_ptr<ManualFrameClock> clock = std::make_shared<ManualFrameClock>();
    std::shared_ptr<ManualTimerQueue> timers = std::make_shared<ManualTimerQueue>();
    std::shared_ptr<RecordingDelegate> host = std::make_shared<RecordingDelegate>();
    // Declared after main, clock and timers because members are initialised in declaration order
    // and the constructor hands those to the owner.
    TerminalRenderOwner owner;
    std::shared_ptr<ViewTerminal> terminal;
    std::shared_ptr<SelectionService> selection;
    std::shared_ptr<SearchService> search;
    int scrolls = 0;

    explicit OwnerFixture(const TerminalOptions& options = sized(20, 5),
                          std::shared_ptr<TerminalBidi> bidi = nullptr,
                          std::shared_ptr<TimerQueue> watchdogTimers = nullptr)
        : owner(TerminalRenderOwner::Dependencies{
              main, clock, watchdogTimers ? std::move(watchdogTimers) : timers, std::move(bidi)}) {
        // The terminal reports synchronized output through the owner's handler, so the owner must
        // exist first. The scroll callback captures this, which ties the terminal to the fixture's
        // address.
        terminal = std::make_shared<ViewTerminal>(host, options,
                                                  owner.synchronizedOutputWatchdogHandler(),
                                                  [this](Terminal&) { ++scrolls; });
        selection = std::make_shared<SelectionService>(*terminal, true);
        search = std::make_shared<SearchService>(*terminal);
    }

    void attach() { owner.attach(terminal, selection, search); }

    // Empty while nothing is attached; otherwise whether synchronized output is active once the
    // bytes are parsed.
    std::optional<bool> feed(const std::string& bytes) { return owner.feed(bytesOf(bytes)); }

    // Passes the state through the owner's mailbox and prepares the frame at once on the calling
    // thread. The result is empty before attach().
    std::optional<PreparedFrame> frame(const FrameViewState& state) {
        return owner.prepareFrame(owner.mailbox().takeRequest(state));
    }
    std::optional<PreparedFrame> frame() {
        // Takes the size from the terminal, not the owner, so this also works before attach().
        return frame(viewStateFor(terminal->cols(), terminal->rows()));
    }
};

}  // namespace tervix::testing_support
