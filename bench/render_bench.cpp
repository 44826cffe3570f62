// Drawing terminal frames onto a QImage through the QPainter canvas: a
// whole 200x60 frame of mixed text, and a frame where one row changed (only
// that row is redrawn), at scale 1 and 2. Prints frames per second and
// heap allocations per frame.
#include <benchmark/benchmark.h>

#include <QImage>

#include <cmath>
#include <memory>
#include <string>

#include "bench/allocation_counter.h"
#include "tervix/core/frame/terminal_snapshot.h"
#include "tervix/core/terminal/terminal.h"
#include "tervix/render/frame_drawing.h"
#include "tervix/render/headless_view_state.h"
#include "tervix/render/qpainter_canvas.h"
#include "tervix/render/terminal_bidi.h"

namespace {

using namespace tervix::render;

constexpr int cols = 200;
constexpr int rows = 60;

void feed(tervix::Terminal& terminal, const std::string& text) {
    terminal.feedWithLock({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

// Prose, colours, a box, CJK and a progress bar: what agents print.
std::string mixedScreen() {
    std::string out;
    for (int r = 0; r < rows - 1; ++r) {
        std::string line;
        switch (r % 6) {
            case 0:
                line = "\x1b[1;32m✔\x1b[0m compiled \x1b[36msrc/render/frame_drawing.cpp\x1b[0m in 1.42s; ";
                break;
            case 1:
                line = "│ \x1b[33mwarning\x1b[0m: unused variable ‘x’ [-Wunused-variable] ──────── │ ";
                break;
            case 2:
                line = "\x1b[38;2;200;120;50mdiff --git\x1b[0m a/中文/文件 b/中文/文件 \x1b[4mhttps://example.com/path\x1b[0m ";
                break;
            case 3:
                line = "\x1b[7m inverse \x1b[0m \x1b[3mitalic\x1b[0m \x1b[9mstruck\x1b[0m ████▓▓▒▒░░ 62% ";
                break;
            case 4:
                line = "    for (int i = 0; i < n; ++i) { total += values[i] * weights[i]; } // sum ";
                break;
            default:
                line = "\x1b[44m main \x1b[0m\x1b[34m\ue0b0\x1b[0m ~/work/orvane \x1b[2m(12 files changed)\x1b[0m ";
        }
        while (line.size() < 260) line += line;
        // The 260 are bytes, not columns. Escape sequences take bytes but no cells, while the
        // plain ASCII of case 4 fills 260 cells and so wraps past the 200 columns.
        out += line.substr(0, 260) + "\r\n";
    }
    return out;
}

// Holds what lasts from frame to frame, so each draw works on the image, glyph cache, snapshot and
// drawing that earlier draws left behind. The one-row benchmark relies on this: the pixels outside
// its dirty row are those of the first full frame.
struct Fixture {
    std::unique_ptr<tervix::Terminal> terminal;
    std::shared_ptr<FontSet> fonts;
    QImage image;
    GlyphImageCache glyphs;
    tervix::TerminalSnapshot snapshot{UnicodeTerminalBidi::shared()};
    FrameDrawing drawing;
    tervix::FrameRect bounds;

    explicit Fixture(double scale) {
        tervix::TerminalOptions options;
        options.cols = cols;
        options.rows = rows;
        terminal = std::make_unique<tervix::Terminal>(std::weak_ptr<tervix::TerminalDelegate>(), options);
        feed(*terminal, mixedScreen());
        fonts = FontSet::load("DejaVu Sans Mono", 12, scale).value();
        // Needs the fonts loaded first, as the cell size sets the bounds. These are in unscaled
        // units, and the image below has the pixels: with cells 7.5 wide, 200 columns make 1500
        // units and, at scale 2, 3000 pixels. Rounding up keeps a fractional last pixel inside the
        // image.
        bounds = {0, 0, fonts->cell().width * cols, fonts->cell().height * rows};
        image = QImage(static_cast<int>(std::ceil(bounds.width * scale)),
                       static_cast<int>(std::ceil(bounds.height * scale)),
                       QImage::Format_ARGB32_Premultiplied);
    }

    // A frame as a view gets it: the snapshot refreshed under the lock,
    // then drawn from the snapshot alone.
    void draw(double scale, const tervix::FrameRect& dirty) {
        terminal->terminalLock().withLock([&] {
            snapshot.refresh(*terminal, headlessViewState(*terminal, fonts, scale),
                             tervix::SnapshotSelectionState(), false);
        });
        // Made anew for each frame around the lasting image and glyph cache, so its setup counts
        // in the timings.
        QPainterCanvas canvas(image, scale, glyphs);
        drawing.drawTerminalContents(canvas, snapshot, *snapshot.renderContext, bounds, dirty);
    }
};

void fullFrame(benchmark::State& state) {
    const double scale = static_cast<double>(state.range(0));
    Fixture f(scale);
    // An untimed first frame, drawn before the allocation count is read, keeps first-use work out
    // of the figures.
    f.draw(scale, f.bounds);
    const std::uint64_t before = bench::allocations();
    // Nothing is fed between frames, so this measures refreshing and redrawing unchanged content
    // with everything marked dirty.
    for (auto _ : state) f.draw(scale, f.bounds);
    // kIsRate divides the iteration count by the measured time, which gives frames per second.
    state.counters["frames_per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["allocations_per_frame"] =
        static_cast<double>(bench::allocations() - before) / static_cast<double>(state.iterations());
}

void oneChangedRow(benchmark::State& state) {
    const double scale = static_cast<double>(state.range(0));
    Fixture f(scale);
    // Must come before the loop: later draws cover one row each and count on the rest of the image
    // being there.
    f.draw(scale, f.bounds);
    const double rowHeight = f.fonts->cell().height;
    int counter = 0;
    const std::uint64_t before = bench::allocations();
    for (auto _ : state) {
        // Walks the first 59 rows in turn: counter 58 gives row 58 and counter 59 starts again at
        // row 0. The row is taken before the next line increments the counter, so text and dirty
        // area belong to the same step.
        const int row = counter % (rows - 1);
        // Terminal rows count from 1, hence row + 1. The growing number makes the text differ on
        // each visit: row 1 gets "changed 1", then "changed 60". Only the first cells are
        // overwritten, so the rest of the row's mixed text is still there to draw.
        feed(*f.terminal, "\x1b[" + std::to_string(row + 1) + ";1Hchanged " + std::to_string(counter++));
        // The dirty area uses the unscaled units of bounds: with cells 15 high, row 3 starts at
        // 45.
        f.draw(scale, {0, rowHeight * row, f.bounds.width, rowHeight});
    }
    state.counters["frames_per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    // Feeding, the snapshot refresh and the painter included.
    state.counters["allocations_per_frame"] =
        static_cast<double>(bench::allocations() - before) / static_cast<double>(state.iterations());
}

// Each Arg reaches the function as range(0), the scale.
BENCHMARK(fullFrame)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(oneChangedRow)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace

// The registrations above run during static initialisation, so the main function made here finds
// them already listed.
BENCHMARK_MAIN();
