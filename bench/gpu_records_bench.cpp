// The GPU renderer's row records built on the CPU beside the painter, on
// the same snapshots of the mixed 200x60 screen (prose, colours, box
// drawing, CJK, shades, Powerline, emoji, a kitty image): rows per second
// cold (fresh atlases and caches each frame) and warm (caches filled), and
// the painter's rows per second drawing the same frame into a QImage. Then
// every CJK ideograph of the BMP through the atlases: their bytes, growths
// and resets. Last, whole frames through the row cache: unchanged, and one
// row changed per frame, with the bytes each frame uploads.
#include <benchmark/benchmark.h>

#include <QImage>

#include <cmath>
#include <memory>
#include <string>

#include "tervix/core/frame/terminal_snapshot.h"
#include "tervix/gpu/cpu_gpu_backend.h"
#include "tervix/gpu/frame_draw_data.h"
#include "tervix/gpu/tests/gpu_test_screen.h"
#include "tervix/render/frame_drawing.h"
#include "tervix/render/headless_view_state.h"
#include "tervix/render/qpainter_canvas.h"
#include "tervix/render/terminal_bidi.h"

namespace {

using namespace tervix;
using gpu::testing::screenRows;

struct Fixture {
    std::unique_ptr<Terminal> terminal = gpu::testing::makeMixedScreen();
    std::shared_ptr<render::FontSet> fonts;
    TerminalSnapshot snapshot{render::UnicodeTerminalBidi::shared()};

    explicit Fixture(double scale) {
        fonts = render::FontSet::load("DejaVu Sans Mono", 12, scale).value();
        terminal->terminalLock().withLock([&] {
            snapshot.refresh(*terminal, render::headlessViewState(*terminal, fonts, scale),
                             SnapshotSelectionState(), false);
        });
    }
    const SnapshotRenderContext& context() const { return *snapshot.renderContext; }
};

void rowsPerSecond(benchmark::State& state, std::int64_t rows) {
    state.counters["rows_per_second"] = benchmark::Counter(
        static_cast<double>(state.iterations() * rows), benchmark::Counter::kIsRate);
}

void gpuRecordsCold(benchmark::State& state) {
    Fixture f(static_cast<double>(state.range(0)));
    for (auto _ : state) {
        gpu::CpuGpuBackend backend;
        auto builder = gpu::GpuFrameBuilder::create(backend);
        benchmark::DoNotOptimize(builder->build(f.snapshot, f.context()));
    }
    rowsPerSecond(state, screenRows);
}

void gpuRecordsWarm(benchmark::State& state) {
    Fixture f(static_cast<double>(state.range(0)));
    gpu::CpuGpuBackend backend;
    auto builder = gpu::GpuFrameBuilder::create(backend);
    builder->build(f.snapshot, f.context());
    // Every row built again with warm glyph caches (the frame build would
    // take them all from its row cache).
    for (auto _ : state)
        for (int r = f.snapshot.firstRow; r < f.snapshot.firstRow + screenRows; ++r)
            benchmark::DoNotOptimize(builder->buildRow(f.snapshot, f.context(), r));
    rowsPerSecond(state, screenRows);
}

void painterRows(benchmark::State& state) {
    const double scale = static_cast<double>(state.range(0));
    Fixture f(scale);
    const FrameRect bounds = f.context().viewBounds;
    QImage image(static_cast<int>(std::ceil(bounds.width * scale)),
                 static_cast<int>(std::ceil(bounds.height * scale)),
                 QImage::Format_ARGB32_Premultiplied);
    render::GlyphImageCache glyphs;
    render::FrameDrawing drawing;
    auto draw = [&] {
        render::QPainterCanvas canvas(image, scale, glyphs);
        drawing.drawTerminalContents(canvas, f.snapshot, f.context(), bounds, bounds);
    };
    draw();
    for (auto _ : state)
        draw();
    rowsPerSecond(state, screenRows);
}

// Every ideograph of the BMP (U+3400-U+4DBF, U+4E00-U+9FFF, U+F900-U+FAFF)
// printed screen by screen, each screen's frame built with one builder.
void allBmpIdeographs(benchmark::State& state) {
    const double scale = static_cast<double>(state.range(0));
    auto fonts = render::FontSet::load("DejaVu Sans Mono", 12, scale).value();
    std::u32string ideographs;
    for (char32_t c = 0x3400; c <= 0x4DBF; ++c)
        ideographs.push_back(c);
    for (char32_t c = 0x4E00; c <= 0x9FFF; ++c)
        ideographs.push_back(c);
    for (char32_t c = 0xF900; c <= 0xFAFF; ++c)
        ideographs.push_back(c);
    auto utf8 = [](char32_t c) {
        std::string s;
        s.push_back(static_cast<char>(0xE0 | (c >> 12)));
        s.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        s.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        return s;
    };
    const std::size_t perScreen =
        static_cast<std::size_t>(gpu::testing::screenCols / 2) * screenRows;
    GpuProfileCounters counters;
    std::size_t atlasBytes = 0;
    int grayscaleSide = 0;
    for (auto _ : state) {
        gpu::CpuGpuBackend backend;
        gpu::GlyphEntriesOptions options;
        options.profileStats = true;
        auto builder = gpu::GpuFrameBuilder::create(backend, options);
        builder->glyphs().grayscaleAtlas().setLogSink([](std::string_view) {});
        TerminalOptions terminalOptions;
        terminalOptions.cols = gpu::testing::screenCols;
        terminalOptions.rows = screenRows;
        Terminal terminal(std::weak_ptr<TerminalDelegate>(), terminalOptions);
        TerminalSnapshot snapshot(render::UnicodeTerminalBidi::shared());
        for (std::size_t at = 0; at < ideographs.size(); at += perScreen) {
            std::string text = "\x1b[2J\x1b[H";
            for (std::size_t i = at; i < std::min(ideographs.size(), at + perScreen); ++i)
                text += utf8(ideographs[i]);
            gpu::testing::feed(terminal, text);
            terminal.terminalLock().withLock([&] {
                snapshot.refresh(terminal, render::headlessViewState(terminal, fonts, scale),
                                 SnapshotSelectionState(), false);
            });
            benchmark::DoNotOptimize(builder->build(snapshot, *snapshot.renderContext));
        }
        counters = builder->glyphs().counters;
        grayscaleSide = builder->glyphs().grayscaleAtlas().size();
        atlasBytes = builder->glyphs().grayscaleAtlas().data().size() +
                     builder->glyphs().colorAtlas().data().size();
    }
    state.counters["ideographs"] = static_cast<double>(ideographs.size());
    state.counters["ideographs_per_second"] = benchmark::Counter(
        static_cast<double>(state.iterations() * ideographs.size()), benchmark::Counter::kIsRate);
    state.counters["atlas_bytes"] = static_cast<double>(atlasBytes);
    state.counters["grayscale_side"] = grayscaleSide;
    state.counters["grayscale_growths"] = static_cast<double>(counters.grayscaleAtlasGrows);
    state.counters["grayscale_resets"] = static_cast<double>(counters.grayscaleAtlasResets);
    state.counters["rasterizations"] = static_cast<double>(counters.rasterizations);
    state.counters["build_restarts"] = static_cast<double>(counters.atlasInvalidationBuildAttempts);
}

// Frames of the mixed screen through the row cache: nothing changed, or one
// row changed (a character typed on the last line, which no other row
// wraps into) before each frame. The snapshot's
// refresh is not timed; bytes are those the frame uploads (row buffers made
// and the caret's vertices).
void frameThroughRowCache(benchmark::State& state, bool changeOneRow) {
    const double scale = static_cast<double>(state.range(0));
    Fixture f(scale);
    const FrameViewState viewState = f.terminal->terminalLock().withLock(
        [&] { return render::headlessViewState(*f.terminal, f.fonts, scale); });
    auto refresh = [&] {
        f.terminal->terminalLock().withLock(
            [&] { f.snapshot.refresh(*f.terminal, viewState, SnapshotSelectionState(), false); });
    };
    refresh();
    gpu::CpuGpuBackend backend;
    auto builder = gpu::GpuFrameBuilder::create(backend);
    builder->build(f.snapshot, f.context());
    refresh();
    builder->build(f.snapshot, f.context());
    std::size_t uploaded = 0;
    std::int64_t rebuilt = 0;
    int column = 0;
    for (auto _ : state) {
        if (changeOneRow) {
            state.PauseTiming();
            const std::string type = "\x1b[60;" + std::to_string(1 + column++ % 150) + "Hx";
            gpu::testing::feed(*f.terminal, type);
            refresh();
            state.ResumeTiming();
        }
        backend.resetTraffic();
        const gpu::DrawData data = builder->build(f.snapshot, f.context());
        uploaded += backend.traffic().bufferBytes +
                    data.caret.colorVertices.size() * sizeof(gpu::ColorVertex) +
                    (data.caret.glyphVerticesGray.size() + data.caret.glyphVerticesColor.size()) *
                        sizeof(gpu::GlyphVertex);
        rebuilt += builder->rowsRebuiltLastBuild();
        benchmark::DoNotOptimize(data);
    }
    const double frames = static_cast<double>(state.iterations());
    state.counters["frames_per_second"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
    state.counters["bytes_uploaded_per_frame"] = static_cast<double>(uploaded) / frames;
    state.counters["rows_rebuilt_per_frame"] = static_cast<double>(rebuilt) / frames;
}
void gpuFrameUnchanged(benchmark::State& state) {
    frameThroughRowCache(state, false);
}
void gpuFrameOneRowChanged(benchmark::State& state) {
    frameThroughRowCache(state, true);
}

BENCHMARK(gpuRecordsCold)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(gpuRecordsWarm)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(painterRows)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(gpuFrameUnchanged)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);
BENCHMARK(gpuFrameOneRowChanged)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);
BENCHMARK(allBmpIdeographs)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
