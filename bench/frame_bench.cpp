// Frames without a window: the snapshot refresh and the whole frame
// preparation per frame and per row for the usual kinds of frame, with the
// allocations per frame; and 8 KiB feeds of a large log interleaved with
// frames, beside the same feeds without frames.
#include <benchmark/benchmark.h>

#include <chrono>
#include <algorithm>
#include <functional>
#include <memory>
#include <string>

#include "bench/allocation_counter.h"
#include "bench/terminal_corpora.h"
#include "tervix/core/frame/terminal_render_owner.h"
#include "tervix/core/frame/view_terminal.h"
#include "tervix/core/terminal/selection_service.h"
#include "tervix/core/search/search_service.h"
#include "tervix/core/terminal/terminal.h"

namespace {

using namespace tervix;

constexpr int kCols = 120;
constexpr int kRows = 40;

// Drops whatever the terminal wants to send back, as there is no program behind it to answer.
class SilentDelegate final : public TerminalDelegate {
  public:
    void send(Terminal&, std::span<const std::uint8_t>) override {}
};

// Claims a glyph for each character, so no fallback font is looked for, and its constant hash
// never signals a font change between frames.
class BenchFont final : public FrameFont {
  public:
    double pointSize() const override { return 12; }
    bool hasGlyph(char32_t) const override { return true; }
    std::size_t cacheHash() const override { return 12; }
};

// Describes a view that fits the grid exactly: 120 columns of 8 and 40 rows of 16 make 960 by 640.
// One font object serves all four slots.
FrameViewState viewState() {
    FrameViewState state;
    auto font = std::make_shared<BenchFont>();
    state.fonts = {font, font, font, font};
    state.cellDimension = {8, 16};
    state.viewBounds = {0, 0, 8.0 * kCols, 16.0 * kRows};
    state.viewFrameHeight = 16.0 * kRows;
    state.cellPixelWidth = 8;
    state.cellPixelHeight = 16;
    return state;
}

// A terminal with its render owner and view state, filled and warmed up, built anew for each
// benchmark run. The owner is declared before the terminal because the constructor needs its
// watchdog handler to create the terminal, and attaching has to come before the first feed, which
// goes through the owner.
struct Pane {
    std::shared_ptr<SilentDelegate> delegate = std::make_shared<SilentDelegate>();
    TerminalRenderOwner owner{{std::make_shared<ManualMainExecutor>(), nullptr,
                               IOTimerQueue::shared(), nullptr}};
    std::shared_ptr<ViewTerminal> terminal;
    FrameViewState state = viewState();

    Pane() {
        TerminalOptions options;
        options.cols = kCols;
        options.rows = kRows;
        options.scrollback = 1000;
        terminal = std::make_shared<ViewTerminal>(delegate, options,
                                                  owner.synchronizedOutputWatchdogHandler(),
                                                  nullptr);
        owner.attach(terminal, std::make_shared<SelectionService>(*terminal, true),
                     std::make_shared<SearchService>(*terminal));
        // A screen of coloured log text with scrollback above it.
        std::string text;
        // 200 lines, none wider than the 120 columns, plus the cursor's empty line make 201 rows:
        // 40 on the screen and 161 above it, well within the scrollback of 1000. The scrolling
        // case needs those rows.
        for (int i = 0; i < 200; ++i)
            text += "\x1b[32m2024-05-01T12:00:00Z\x1b[0m INFO worker[" + std::to_string(i % 97) +
                    "] processed request id=" + std::to_string(i) + " status=ok\r\n";
        owner.feed(text);
        // Two frames up front keep first-time work out of the measurements.
        frame();
        frame();
    }

    // The full path: takes a request from the mailbox for the current view state and prepares the
    // frame from it.
    void frame() {
        auto request = owner.mailbox().takeRequest(state);
        benchmark::DoNotOptimize(owner.prepareFrame(request));
    }

    // The snapshot step alone, with the terminal's lock held as the reader of its buffer. Set
    // against frame(), it shows how much of a frame is spent elsewhere.
    void refresh() {
        terminal->terminalLock().withLock([&] {
            owner.snapshot()->refresh(*terminal, state, SnapshotSelectionState(), false);
        });
    }
};

// What changes before each frame.
enum class Change { none, oneRow, everyRow, scrollByOne, appearance };

// Makes the terminal look changed in one chosen way without feeding it text, so that parsing does
// not enter the figures.
void change(Pane& pane, Change kind, std::int64_t iteration) {
    Terminal& t = *pane.terminal;
    switch (kind) {
        case Change::none:
            return;
        case Change::oneRow:
            t.terminalLock().withLock([&] {
                // Screen row 7 is found in the buffer by adding the viewport's first line. The
                // line's generation is raised and the same screen row reported for refresh, though
                // its text stays as it was.
                t.buffer().lines()[t.buffer().yDisp() + 7].raiseGeneration();
                t.refresh(7, 7);
            });
            return;
        case Change::everyRow:
            t.terminalLock().withLock([&] {
                for (int r = 0; r < kRows; ++r) t.buffer().lines()[t.buffer().yDisp() + r].raiseGeneration();
                t.updateFullScreen();
            });
            return;
        case Change::scrollByOne:
            // Up on even iterations and down on odd ones, so the viewport swings between two
            // positions and never runs out of scrollback.
            t.scrollViewport(iteration % 2 == 0 ? -1 : 1, false);
            return;
        case Change::appearance:
            // Flips a field of the view state and leaves the terminal's contents alone.
            pane.state.textBlinkVisible = iteration % 2 == 0;
            return;
    }
}

void report(benchmark::State& state, std::uint64_t allocationsBefore) {
    const auto frames = static_cast<double>(state.iterations());
    // An inverted rate is elapsed seconds per row, printed with a unit prefix: a frame of 8
    // microseconds over 40 rows shows as 200n.
    state.counters["ns_per_row"] = benchmark::Counter(
        frames * kRows, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["allocs_per_frame"] =
        static_cast<double>(bench::allocations() - allocationsBefore) / frames;
    state.counters["frames"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
}

void BM_Refresh(benchmark::State& state, Change kind) {
    Pane pane;
    // One change and refresh before counting starts, so buffers this kind of change needs for the
    // first time are not charged to the loop. It uses iteration 0, which is why the loop begins at
    // 1 and the alternating kinds keep alternating.
    change(pane, kind, 0);
    pane.refresh();
    std::int64_t i = 1;
    const std::uint64_t before = bench::allocations();
    for (auto _ : state) {
        // The change is inside the timed loop, so its own small cost is part of the result.
        change(pane, kind, i++);
        pane.refresh();
    }
    report(state, before);
}

void BM_PrepareFrame(benchmark::State& state, Change kind) {
    Pane pane;
    change(pane, kind, 0);
    pane.frame();
    std::int64_t i = 1;
    // Read after the warm-up, so the pane's construction and first frames do not count as
    // allocations per frame.
    const std::uint64_t before = bench::allocations();
    for (auto _ : state) {
        change(pane, kind, i++);
        pane.frame();
    }
    report(state, before);
}

BENCHMARK_CAPTURE(BM_Refresh, unchanged, Change::none);
BENCHMARK_CAPTURE(BM_Refresh, one_dirty_row, Change::oneRow);
BENCHMARK_CAPTURE(BM_Refresh, full_change, Change::everyRow);
BENCHMARK_CAPTURE(BM_Refresh, scrolled_by_one, Change::scrollByOne);
BENCHMARK_CAPTURE(BM_Refresh, appearance_change, Change::appearance);
BENCHMARK_CAPTURE(BM_PrepareFrame, unchanged, Change::none);
BENCHMARK_CAPTURE(BM_PrepareFrame, one_dirty_row, Change::oneRow);
BENCHMARK_CAPTURE(BM_PrepareFrame, full_change, Change::everyRow);
BENCHMARK_CAPTURE(BM_PrepareFrame, scrolled_by_one, Change::scrollByOne);
BENCHMARK_CAPTURE(BM_PrepareFrame, appearance_change, Change::appearance);

// Ticks at 60 Hz of the time the loop measures itself: the loop asks after
// every feed whether a frame is due, as a display link would have fired.
class ManualTickSource {
  public:
    using Clock = std::chrono::steady_clock;
    // The first tick is due at once, so even a short run draws a frame.
    explicit ManualTickSource(Clock::duration interval) : interval_(interval), next_(Clock::now()) {}
    bool due() {
        const auto now = Clock::now();
        if (now < next_) return false;
        // Counts from now and not from the missed time, so late ticks are dropped: a feed that
        // takes 50 ms is followed by one frame, not three.
        next_ = now + interval_;
        return true;
    }

  private:
    Clock::duration interval_;
    Clock::time_point next_;
};

constexpr std::size_t kFeed = 8 << 10;

// frames: 0 none, -1 at 60 Hz, 1 after every feed.
void BM_CatLog(benchmark::State& state, int frames) {
    static const std::string log = bench::plainAsciiLog();
    Pane pane;
    // Lives outside the loop, so the rhythm carries on from one pass over the log to the next.
    ManualTickSource ticks(std::chrono::microseconds(16667));
    std::int64_t framesDrawn = 0;
    for (auto _ : state) {
        for (std::size_t at = 0; at < log.size(); at += kFeed) {
            // The last feed takes what is left: 20000 bytes would go in as 8192, 8192 and 3616.
            const std::size_t n = std::min(kFeed, log.size() - at);
            pane.owner.feed(std::span<const std::uint8_t>(
                reinterpret_cast<const std::uint8_t*>(log.data()) + at, n));
            // The clock is consulted just in the 60 Hz case, so the other two runs do not pay for
            // reading it.
            if (frames == 1 || (frames == -1 && ticks.due())) {
                pane.frame();
                ++framesDrawn;
            }
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(log.size()));
    // Frames over the whole run divided by its time. In the 60 Hz case it falls below 60 when
    // feeds and frames take long enough to delay ticks.
    state.counters["frames_per_second"] =
        benchmark::Counter(static_cast<double>(framesDrawn), benchmark::Counter::kIsRate);
}

// Wall time: the ticks follow the wall clock.
BENCHMARK_CAPTURE(BM_CatLog, feed_without_frames, 0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_CatLog, frames_at_60hz, -1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_CatLog, frame_after_every_8k_feed, 1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
