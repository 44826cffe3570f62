/*
 * Checks how TerminalRenderOwner turns terminal content, view state and mailbox requests into one
 * prepared frame. The tests feed escape sequences through an OwnerFixture, ask for a frame, and
 * read its region and its effects for the main thread. A frame consumes the dirty rows and
 * requests gathered so far, so several tests take one first and drop it to make the next show a
 * single change. The renderer tests install a fake that keeps the snapshot it is handed, and move
 * the fixture's clock by hand instead of waiting in real time.
 */
#include <gtest/gtest.h>

#include <thread>

#include "bench/allocation_counter.h"
#include "tervix/core/frame/terminal_render_owner.h"
#include "tervix/core/frame/tests/frame_test_support.h"

namespace tervix {
namespace {

using testing_support::OwnerFixture;
using testing_support::sized;
using testing_support::viewStateFor;

TEST(PrepareFrame, RegionOfDirtyRows) {
    // 10 x 5 cells of 8 x 16 points: the view is 80 x 80 and y grows upwards.
    const FrameViewState state = viewStateFor(10, 5);
    struct Case {
        int start, end;
        bool scrolledBack;
        FrameRect region;
    };
    // Row r spans y from 80 - 16(r + 1) up to 80 - 16r. Rows 1..2 therefore span 32 to 64, and the
    // extra cell below lowers the origin to 16, for a height of 48.
    const Case cases[] = {
        {4, 4, false, {0, 0, 80, 16}},   // the last row reaches down to the bottom edge
        {0, 4, false, {0, 0, 80, 80}},
        {1, 2, false, {0, 16, 80, 48}},  // one cell below the band
        {0, 0, false, {0, 48, 80, 32}},
        {3, 3, false, {0, 0, 80, 32}},   // the cell below would start under 0
        {0, 5, false, {0, 0, 80, 80}},   // the whole screen as marked
        {2, 2, true, {0, 0, 80, 80}},    // scrolled back: everything
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.start) + ".." + std::to_string(c.end));
        EXPECT_EQ(TerminalRenderOwner::dirtyRegion(state, c.start, c.end, 5, c.scrolledBack),
                  c.region);
    }
}

TEST(PrepareFrame, RegionAndChangedRangeFollowWhatChanged) {
    OwnerFixture f(sized(10, 5));
    f.attach();
    FrameViewState state = viewStateFor(10, 5);
    state.notifyUpdateChanges = true;

    auto first = f.frame(state);  // a new snapshot: everything is new
    ASSERT_TRUE(first);
    EXPECT_EQ(first->region, state.viewBounds);

    f.feed("\x1b[2;1H");
    // Takes the rows dirtied by the cursor move, so that the next frame reports the typed x alone.
    f.frame(state);
    f.feed("x");
    auto dirty = f.frame(state);
    // Row 1 spans y 48 to 64; with the cell below it the region starts at 32 and is 32 high.
    EXPECT_EQ(dirty->region, (FrameRect{0, 32, 80, 32}));
    EXPECT_EQ(dirty->mainEffects.rangeChanged, (FrameChangedRange{1, 1}));
    EXPECT_TRUE(dirty->mainEffects.notifyAccessibility);
    // Preparing the frame also emptied the terminal's dirty range, which is why the next frame has
    // no region.
    EXPECT_EQ(f.terminal->refreshEnd(), -1);

    auto idle = f.frame(state);
    EXPECT_EQ(idle->region, std::nullopt);
    EXPECT_EQ(idle->mainEffects.rangeChanged, (FrameChangedRange{1, 1}));  // the cursor row
    EXPECT_FALSE(idle->mainEffects.notifyAccessibility);
    ASSERT_TRUE(idle->cursor);
    EXPECT_EQ(idle->cursor->logicalCol, 1);
    EXPECT_EQ(idle->cursorRowCount, 5);

    state.notifyUpdateChanges = false;
    EXPECT_EQ(f.frame(state)->mainEffects.rangeChanged, std::nullopt);
    // The blink phase belongs to the view state: flipping it dirties no terminal row, yet the
    // whole view has to be drawn again.
    state.textBlinkVisible = false;
    EXPECT_EQ(f.frame(state)->region, state.viewBounds);
}

TEST(PrepareFrame, ScrollerStates) {
    struct Case {
        const char* name;
        int rows, scrollback, lineFeeds;
        bool alternate;
        int viewportFromBottom;
        ScrollerState expected;
    };
    // With L lines and R rows the knob is R / L and the position is the viewport's top line over L
    // - R. 99 line feeds make 100 lines, so 25 rows give 25 / 100 = 0.25, and 25 lines up from the
    // bottom gives (75 - 25) / 75. In the long history 24 / 10000 = 0.0024 is raised to 0.01.
    const Case cases[] = {
        {"alternate screen", 24, 100, 200, true, 0, {false, 0, 0}},
        {"no history yet", 24, 100, 0, false, 0, {false, 0, 1.0}},
        {"at the bottom", 25, 100, 99, false, 0, {true, 1.0, 0.25}},
        {"scrolled to the top", 25, 100, 99, false, 75, {true, 0, 0.25}},
        {"scrolled back by a third", 25, 100, 99, false, 25, {true, 50.0 / 75, 0.25}},
        {"long history keeps a grabbable knob", 24, 10000, 9999, false, 0, {true, 1.0, 0.01}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OwnerFixture f(sized(10, c.rows, c.scrollback));
        f.attach();
        // 100 lines of 25 rows: the viewport moves over 75 lines.
        std::string text(static_cast<std::size_t>(c.lineFeeds), '\n');
        f.feed(text);
        if (c.alternate) f.feed("\x1b[?1049h");
        // A negative amount moves the viewport up into the history.
        if (c.viewportFromBottom) f.terminal->scrollViewport(-c.viewportFromBottom, false);
        f.owner.mailbox().requestScrollerUpdate();
        const auto frame = f.frame();
        ASSERT_TRUE(frame);
        ASSERT_TRUE(frame->mainEffects.scroller);
        const ScrollerState& s = *frame->mainEffects.scroller;
        EXPECT_EQ(s.isEnabled, c.expected.isEnabled);
        EXPECT_DOUBLE_EQ(s.doubleValue, c.expected.doubleValue);
        EXPECT_DOUBLE_EQ(s.knobProportion, c.expected.knobProportion);
        EXPECT_DOUBLE_EQ(frame->mainEffects.scrollPosition, c.expected.doubleValue);
        // Asked for once: the next frame carries none.
        EXPECT_FALSE(f.frame()->mainEffects.scroller);
    }
}

TEST(PrepareFrame, PendingResizes) {
    OwnerFixture f(sized(10, 5));
    f.attach();
    f.frame();

    // A request for the size already in force is taken out of the mailbox all the same, but
    // reports no resize.
    f.owner.mailbox().queueSizeChange({10, 5});
    auto same = f.frame();
    EXPECT_EQ(same->mainEffects.resizedTo, std::nullopt);
    EXPECT_FALSE(f.owner.mailbox().state.withLock([](auto& s) { return s.pendingSize.has_value(); }));

    // A real resize also commits the view's cell size, which is where the terminal's pixel
    // geometry gets its width of 8.
    f.owner.mailbox().queueSizeChange({12, 6});
    auto resized = f.frame();
    EXPECT_EQ(resized->mainEffects.resizedTo, (FrameTerminalSize{12, 6}));
    EXPECT_EQ(f.owner.dimensions(), (TerminalDimensions{12, 6}));
    ASSERT_TRUE(f.terminal->pixelGeometry());
    EXPECT_EQ(f.terminal->pixelGeometry()->cellWidth, 8);

    // A cell size of 0 pixels resizes without committing a cell size.
    OwnerFixture g(sized(10, 5));
    g.attach();
    FrameViewState state = viewStateFor(10, 5);
    state.cellPixelWidth = 0;
    g.owner.mailbox().queueSizeChange({11, 5});
    EXPECT_EQ(g.frame(state)->mainEffects.resizedTo, (FrameTerminalSize{11, 5}));
    EXPECT_FALSE(g.terminal->pixelGeometry());
}

TEST(PrepareFrame, SynchronizedUpdateHoldsFramesButNotResizes) {
    OwnerFixture f(sized(10, 5));
    f.attach();
    f.frame();
    // The escape sequence ends at the first h; "hidden" is text printed while the update is open.
    f.feed("\x1b[?2026hhidden");
    EXPECT_FALSE(f.frame());

    // The resize gets a frame through although the update is still open, and that same frame
    // answers the scroller request.
    f.owner.mailbox().queueSizeChange({10, 6});
    f.owner.mailbox().requestScrollerUpdate();
    auto resized = f.frame();
    ASSERT_TRUE(resized);
    // The resize ended the update, so the screen is refreshed after all.
    EXPECT_EQ(resized->mainEffects.resizedTo, (FrameTerminalSize{10, 6}));
    EXPECT_TRUE(resized->mainEffects.scroller);
    EXPECT_FALSE(f.terminal->synchronizedOutputActive());
}

TEST(PrepareFrame, BlinkingRowsReachTheEffectsAndTheMailbox) {
    OwnerFixture f(sized(10, 5, 20));
    f.attach();
    // Only SGR 5 makes a row count as blinking; the coloured background on the fourth line does
    // not. Rows are reported in buffer numbering, hence the offset by the snapshot's first row.
    f.feed("plain\r\n\x1b[5mblink\x1b[0m\r\nplain\r\n\x1b[44mbg\x1b[0m");
    const auto frame = f.frame();
    const int firstRow = f.owner.snapshot()->firstRow;
    EXPECT_EQ(frame->mainEffects.blinkRows, (std::vector<int>{firstRow + 1}));
    EXPECT_EQ(f.owner.mailbox().blinkRows(), (std::vector<int>{firstRow + 1}));

    // Erases the blinking row 1 and writes blinking text on row 3: the list has to lose the old
    // row as well as gain the new one.
    f.feed("\x1b[2;1H\x1b[2K\x1b[4;1H\x1b[5;31mnow\x1b[0m");
    EXPECT_EQ(f.frame()->mainEffects.blinkRows, (std::vector<int>{firstRow + 3}));
    EXPECT_EQ(f.owner.mailbox().blinkRows(), (std::vector<int>{firstRow + 3}));
}

// Widens every dirty band by two lines each way.
class WideningBidi final : public NoReorderingBidi {
  public:
    // The range may leave the screen at either end; cutting it to valid rows is left to the render
    // owner.
    std::pair<int, int> renderingDependencyRange(int first, int last, Buffer&, int) override {
        return {first - 2, last + 2};
    }
};

TEST(PrepareFrame, DirtyRowsWidenToBidiParagraphsWithinTheScreen) {
    OwnerFixture f(sized(10, 5), std::make_shared<WideningBidi>());
    f.attach();
    f.feed("\x1b[2;1H");
    f.frame();
    f.feed("x");
    // Row 1 widened to -1 ... 3, kept to 0 ... 3.
    EXPECT_EQ(f.frame()->region, TerminalRenderOwner::dirtyRegion(viewStateFor(10, 5), 0, 3, 5, false));
    // The same at the other end: row 4 widens to 2 ... 6 and is cut to 2 ... 4.
    f.feed("\x1b[5;1H");
    f.frame();
    f.feed("x");
    EXPECT_EQ(f.frame()->region, TerminalRenderOwner::dirtyRegion(viewStateFor(10, 5), 2, 4, 5, false));
}

// Keeps the last snapshot it was handed and counts render calls without drawing. Its semaphore has
// a single slot, so one frame in flight is enough to make an exchange wait.
class FakeRenderer final : public FrameRenderer {
  public:
    explicit FakeRenderer(FrameClock& clock) : semaphore(clock, 1) {}
    FrameSemaphore semaphore;
    std::optional<PreparedSnapshot> prepared;
    int renders = 0;
    FrameSemaphore& frameSemaphore() override { return semaphore; }
    void setPreparedSnapshot(std::optional<PreparedSnapshot> p) override { prepared = std::move(p); }
    bool hasPreparedSnapshot() const override { return prepared.has_value(); }
    void render() override { ++renders; }
    int completedRenderCount() const override { return renders; }
    GpuProfileCounters totalProfileCounters() const override {
        GpuProfileCounters c;
        // Mirrors the render count, so a test can tell that the owner passes on this renderer's
        // own counters.
        c.rowsRebuilt = renders;
        return c;
    }
    void resetRenderCounters() override { renders = 0; }
};

TEST(PrepareFrame, RendererReceivesThePreparedSnapshot) {
    OwnerFixture f(sized(10, 5));
    f.attach();
    // Without a renderer the render count is zero, while the profile counters are absent
    // altogether.
    EXPECT_EQ(f.owner.completedGpuRenders(), 0);
    EXPECT_FALSE(f.owner.gpuProfileCounters());
    auto renderer = std::make_shared<FakeRenderer>(*f.clock);
    ASSERT_TRUE(f.owner.replaceGpuRenderer(renderer, true));
    const auto frame = f.frame();
    EXPECT_TRUE(frame->needsGpuDisplay);
    ASSERT_TRUE(renderer->prepared);
    EXPECT_EQ(renderer->prepared->snapshot, f.owner.snapshot());
    f.owner.discardPreparedGpuSnapshot();
    EXPECT_FALSE(renderer->prepared);

    // The render thread's path draws when the surface wants it.
    EXPECT_FALSE(f.owner.renderPublishedFrame());  // no view state published yet
    f.owner.mailbox().publishViewState(viewStateFor(10, 5));
    f.feed("x");
    EXPECT_TRUE(f.owner.renderPublishedFrame());
    EXPECT_EQ(f.owner.completedGpuRenders(), 1);
    EXPECT_EQ(f.owner.gpuProfileCounters()->rowsRebuilt, 1);
    EXPECT_TRUE(f.owner.refreshGpuSnapshot(viewStateFor(10, 5)));
}

TEST(PrepareFrame, RendererExchangeGivesUpAfterFiveSecondsOfAFrameInFlight) {
    OwnerFixture f(sized(10, 5));
    f.attach();
    auto old = std::make_shared<FakeRenderer>(*f.clock);
    ASSERT_TRUE(f.owner.replaceGpuRenderer(old, false));
    ASSERT_TRUE(old->semaphore.waitUntil(f.clock->now()));  // a frame in flight, never signalled

    auto next = std::make_shared<FakeRenderer>(*f.clock);
    // Starts as true, so the false checked below can only have been written by the exchange.
    bool replaced = true;
    // The clock may move only once the exchange is waiting on it. Advanced earlier, the five
    // seconds would begin late and the join below would hang.
    std::thread exchange([&] { replaced = f.owner.replaceGpuRenderer(next, false); });
    while (f.clock->waiters() == 0) std::this_thread::yield();
    f.clock->advance(std::chrono::milliseconds(4999));
    EXPECT_EQ(f.clock->waiters(), 1);
    f.clock->advance(std::chrono::milliseconds(1));
    exchange.join();
    EXPECT_FALSE(replaced);
    f.frame();
    EXPECT_TRUE(old->prepared);  // frames keep using the old renderer
    EXPECT_FALSE(next->prepared);

    // Gives the slot back, so that the removal finds no frame in flight.
    old->semaphore.signal();
    EXPECT_TRUE(f.owner.removeGpuRenderer());
    EXPECT_FALSE(f.frame()->needsGpuDisplay);
}

}  // namespace
}  // namespace tervix

namespace tervix {
namespace {

TEST(PrepareFrame, SteadyFramesAllocateNothing) {
    struct Case {
        const char* name;
        std::function<void(OwnerFixture&, int)> change;
    };
    const Case cases[] = {
        {"unchanged", [](OwnerFixture&, int) {}},
        {"one changed row",
         [](OwnerFixture& f, int) {
             // Both calls mean the same line: screen row 2 is buffer line yDisp + 2. The lock is
             // held across them because they touch the live buffer.
             f.terminal->terminalLock().withLock([&] {
                 Buffer& b = f.terminal->buffer();
                 b.lines()[b.yDisp() + 2].raiseGeneration();
                 f.terminal->refresh(2, 2);
             });
         }},
        {"scrolled by one",
         [](OwnerFixture& f, int i) { f.terminal->scrollViewport(i % 2 ? 1 : -1, false); }},
        {"text typed",
         [](OwnerFixture& f, int i) { f.feed(i % 2 ? "\x1b[3;5Hx" : "\x1b[3;5Hy"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OwnerFixture f(sized(40, 10, 100));
        f.attach();
        // Thirty lines on ten rows leave history above the screen, so the scrolling case can step
        // up a line on even i and back down on odd i.
        for (int i = 0; i < 30; ++i) f.feed("\x1b[32mline\x1b[0m " + std::to_string(i) + "\r\n");
        const FrameViewState state = viewStateFor(40, 10);
        // Warm-up frames, not counted: storage that is kept from frame to frame may still grow
        // here, and both the odd and the even change have run twice.
        for (int i = 0; i < 4; ++i) {
            c.change(f, i);
            f.frame(state);
        }
        const std::uint64_t before = bench::allocations();
        // Carries on from i = 4 to keep the alternation going. The count covers the change itself
        // as well as taking the request and preparing the frame, so none of the three may
        // allocate.
        for (int i = 4; i < 24; ++i) {
            c.change(f, i);
            auto request = f.owner.mailbox().takeRequest(state);
            const auto frame = f.owner.prepareFrame(request);
            ASSERT_TRUE(frame);
        }
        EXPECT_EQ(bench::allocations() - before, 0u);
    }
}

}  // namespace
}  // namespace tervix
