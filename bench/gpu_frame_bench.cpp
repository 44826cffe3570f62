// Frames per second of the mixed 200x60 screen (prose, colours, box drawing,
// CJK, shades, Powerline, emoji, a kitty image) drawn by the GPU renderer on
// OpenGL beside the painter drawing the same snapshot as the terminal view
// does (its dirty rows into the view's backing image), in the same run:
// every row changed before each frame, and one row changed, at scale 1 and
// 2. GL frames count from the frame build to the GPU's completion (the
// renderer keeps one frame in flight); the snapshot's refresh, which both
// share, is not timed. For GL frames also the bytes uploaded (row records,
// per-frame records, texels) and the draw calls per frame.
//
// Needs an X display with OpenGL 3.3 core; unless the environment says
// otherwise it asks for the xcb platform and Mesa's software rasteriser:
//   xvfb-run -a -s "-screen 0 1024x768x24" ./gpu_frame_bench
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QOpenGLFunctions_3_3_Core>
#include <QPainter>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include "tervix/core/frame/terminal_snapshot.h"
#include "tervix/gpu/gl/gl_context.h"
#include "tervix/gpu/gl/gl_gpu_device.h"
#include "tervix/gpu/gl/gl_offscreen_framebuffer.h"
#include "tervix/gpu/gl/gl_terminal_frame_encoder.h"
#include "tervix/gpu/tests/gpu_test_screen.h"
#include "tervix/render/frame_drawing.h"
#include "tervix/render/headless_view_state.h"
#include "tervix/render/qpainter_canvas.h"
#include "tervix/render/terminal_bidi.h"

namespace {

using namespace tervix;
namespace gt = gpu::testing;

std::shared_ptr<GlGpuDevice> device;

enum class Change { everyRow, oneRow };

// The screen and its snapshot at a scale; `change` edits it before a frame.
struct Screen {
    std::unique_ptr<Terminal> terminal = gt::makeMixedScreen();
    std::shared_ptr<render::FontSet> fonts;
    std::shared_ptr<TerminalSnapshot> snapshot =
        std::make_shared<TerminalSnapshot>(render::UnicodeTerminalBidi::shared());
    FrameViewState viewState;
    double scale;
    int column = 0;

    explicit Screen(double s, GpuBufferingMode mode = GpuBufferingMode::perRowPersistent)
        : scale(s) {
        fonts = render::FontSet::load("DejaVu Sans Mono", 12, scale).value();
        viewState = terminal->terminalLock().withLock(
            [&] { return render::headlessViewState(*terminal, fonts, scale); });
        viewState.gpuBufferingMode = mode;
        refresh();
    }
    void refresh() {
        terminal->terminalLock().withLock(
            [&] { snapshot->refresh(*terminal, viewState, SnapshotSelectionState(), false); });
    }
    const SnapshotRenderContext& context() const { return *snapshot->renderContext; }
    // A letter typed at a moving column of every row, or of the last row
    // only (which no other row wraps into).
    void change(Change what) {
        const int col = 1 + column++ % 150;
        std::string text;
        const int first = what == Change::everyRow ? 1 : gt::screenRows;
        for (int row = first; row <= gt::screenRows; ++row)
            text += "\x1b[" + std::to_string(row) + ";" + std::to_string(col) + "Hx";
        gt::feed(*terminal, text);
        refresh();
    }
    // The view's dirty area for the change, in points.
    FrameRect dirty(Change what) const {
        const FrameRect bounds = context().viewBounds;
        if (what == Change::everyRow) return bounds;
        const double h = context().cellDimension.height;
        return {0, h * (gt::screenRows - 1), bounds.width, h};
    }
};

void glFrames(benchmark::State& state, Change what,
              GpuBufferingMode mode = GpuBufferingMode::perRowPersistent) {
    const double scale = static_cast<double>(state.range(0));
    Screen screen(scale, mode);
    const SnapshotRenderContext& context = screen.context();
    const QSize size(static_cast<int>(std::ceil(context.viewBounds.width * scale)),
                     static_cast<int>(std::ceil(context.viewBounds.height * scale)));
    GpuBufferPool pool(*device->bufferFactory());
    double bytes = 0, draws = 0, rebuilt = 0;
    std::string error;
    device->withContext([&] {
        auto made = GlTerminalFrameEncoder::create(device->bufferFactory(), device->graveyard());
        auto target = GlOffscreenFramebuffer::create(size);
        if (!made || !target) {
            error = made ? "no framebuffer" : made.message();
            return;
        }
        GlTerminalFrameEncoder& encoder = **made;
        GpuDrawableFrame frame;
        frame.framebuffer = target->name();
        frame.geometry = {QRectF(0, 0, context.viewBounds.width, context.viewBounds.height), size,
                          scale};
        QOpenGLFunctions_3_3_Core* gl = currentGlFunctions();
        auto draw = [&] {
            pool.beginFrame();
            encoder.encode({PreparedSnapshot{screen.snapshot, screen.context()}, frame, pool, true});
            const std::optional<std::uint64_t> batch = pool.commitFrame();
            // The next frame starts once this one has completed.
            gl->glFinish();
            if (batch) pool.recycler().complete(*batch);
        };
        // Atlases and rows filled, as in a view that has drawn before.
        draw();
        for (auto _ : state) {
            state.PauseTiming();
            screen.change(what);
            state.ResumeTiming();
            draw();
            const gpu::GpuTraffic& traffic = encoder.backend().lastFrameTraffic();
            bytes += static_cast<double>(traffic.uploadedBytes());
            draws += static_cast<double>(traffic.drawCalls);
            rebuilt += encoder.builder().rowsRebuiltLastBuild();
        }
        target.reset();
        made->reset();
        device->graveyard()->drain();
    });
    if (!error.empty()) {
        state.SkipWithError(error.c_str());
        return;
    }
    const double frames = static_cast<double>(state.iterations());
    state.counters["frames_per_second"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
    state.counters["bytes_uploaded_per_frame"] = bytes / frames;
    state.counters["draw_calls_per_frame"] = draws / frames;
    state.counters["rows_rebuilt_per_frame"] = rebuilt / frames;
}

// The terminal view's painting of a frame: the dirty area cleared and drawn
// into the backing image, the default background under it.
void painterFrames(benchmark::State& state, Change what) {
    const double scale = static_cast<double>(state.range(0));
    Screen screen(scale);
    const FrameRect bounds = screen.context().viewBounds;
    QImage backing(static_cast<int>(std::ceil(bounds.width * scale)),
                   static_cast<int>(std::ceil(bounds.height * scale)),
                   QImage::Format_ARGB32_Premultiplied);
    render::GlyphImageCache glyphs;
    render::FrameDrawing drawing;
    auto paint = [&](const FrameRect& area) {
        const SnapshotRenderContext& context = screen.context();
        {
            render::QPainterCanvas canvas(backing, scale, glyphs);
            canvas.save();
            canvas.clipRect(area);
            canvas.clearRect(area);
            drawing.drawTerminalContents(canvas, *screen.snapshot, context, bounds, area);
            canvas.restore();
        }
        const FrameColor& background = context.nativeColors->effectiveBackgroundColor;
        QPainter under(&backing);
        under.scale(scale, scale);
        under.setCompositionMode(QPainter::CompositionMode_DestinationOver);
        under.fillRect(QRectF(area.x, area.y, area.width, area.height),
                       QColor::fromRgbF(static_cast<float>(background.red),
                                        static_cast<float>(background.green),
                                        static_cast<float>(background.blue)));
    };
    paint(bounds);
    for (auto _ : state) {
        state.PauseTiming();
        screen.change(what);
        state.ResumeTiming();
        paint(screen.dirty(what));
    }
    state.counters["frames_per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void glEveryRow(benchmark::State& state) { glFrames(state, Change::everyRow); }
void glOneRow(benchmark::State& state) { glFrames(state, Change::oneRow); }
// The same with the records of the whole frame uploaded each frame in one
// buffer per layer (few draw calls, every record sent).
void glOneRowPerFrameRecords(benchmark::State& state) {
    glFrames(state, Change::oneRow, GpuBufferingMode::perFrameAggregated);
}
void painterEveryRow(benchmark::State& state) { painterFrames(state, Change::everyRow); }
void painterOneRow(benchmark::State& state) { painterFrames(state, Change::oneRow); }

BENCHMARK(glEveryRow)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(painterEveryRow)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(glOneRow)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(painterOneRow)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(glOneRowPerFrameRecords)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "xcb");
    if (qEnvironmentVariableIsEmpty("LIBGL_ALWAYS_SOFTWARE")) qputenv("LIBGL_ALWAYS_SOFTWARE", "1");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication application(argc, argv);
    Result<std::shared_ptr<GlGpuDevice>> made = GlGpuDevice::create();
    if (!made) {
        std::fprintf(stderr, "gpu_frame_bench: %s (run under xvfb-run)\n", made.message().c_str());
        return 1;
    }
    device = *made;
    device->withContext([] {
        QOpenGLFunctions_3_3_Core* gl = currentGlFunctions();
        std::printf("OpenGL: %s, %s\n", reinterpret_cast<const char*>(gl->glGetString(GL_RENDERER)),
                    reinterpret_cast<const char*>(gl->glGetString(GL_VERSION)));
    });
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    device.reset();
    return 0;
}
