// A live terminal view drawing its own screen through the GPU, on either
// surface, as the painter draws it: the device's terminal frames end to end
// (render owner, renderer, fences, the layer surface's render thread).
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <string_view>

#include "tervix/gpu/gl/gl_gpu_device.h"
#include "tervix/gpu/gl/gl_render_surface.h"
#include "tervix/gpu/gl/tests/gl_test_support.h"
#include "tervix/gpu/tests/image_difference.h"
#include "tervix/view/terminal_view.h"

namespace tervix {
namespace {

using gpu_testing::processEventsFor;
using gpu_testing::processEventsUntil;

// A steady caret, so that the view comes to rest.
constexpr std::string_view liveScreen =
    "\x1b[2 q$ make test\r\n\x1b[1;32m✔\x1b[0m compiled \x1b[36mfradd.cpp\x1b[0m 中文 🎉\r\n"
    "\x1b[44m main \x1b[0m\x1b[34m\ue0b0\x1b[0m \x1b[4munderlined\x1b[0m \x1b[7minverse\x1b[0m "
    "╭─╮ ▓▒░\r\n$ ";

QImage grab(QWidget& window) {
    return window.screen()
        ->grabWindow(window.winId())
        .toImage()
        .copy(0, 0, window.width(), window.height());
}

// The frames completed once none has come for a while and nothing polls
// (an expose of the surface may still bring one after the first).
std::int64_t settledRenders(TerminalView& view, GlGpuDevice& device) {
    std::int64_t last = -1;
    QElapsedTimer quiet;
    processEventsUntil(
        [&] {
            const std::int64_t now = view.renderOwner().completedGpuRenders();
            if (now != last || device.fencePoller()->isPolling()) {
                last = now;
                quiet.restart();
                return false;
            }
            return quiet.elapsed() >= 300;
        },
        10000);
    return last;
}

TEST(GlLiveView, AViewDrawsItsTerminalThroughEitherSurfaceAsThePainterDoes) {
    REQUIRE_GL_SURFACES();
    Result<std::shared_ptr<GlGpuDevice>> made = GlGpuDevice::create();
    ASSERT_TRUE(made) << made.message();
    std::shared_ptr<GlGpuDevice> device = *made;

    QWidget window;
    window.resize(480, 160);
    auto* view =
        new TerminalView(QSize(480, 160), TerminalView::defaultFont(), TerminalOptions(), &window);
    view->setGeometry(0, 0, 480, 160);
    window.show();
    ASSERT_TRUE(processEventsUntil(
        [&] { return window.windowHandle() && window.windowHandle()->isExposed(); }));
    view->feed(liveScreen);
    processEventsFor(300);
    const QImage painted = grab(window);
    painted.save("gl_live_view_painter.png");
    view->setGpuDeviceProvider([device] { return std::static_pointer_cast<GpuDevice>(device); });

    for (const bool layer : {false, true}) {
        SCOPED_TRACE(layer ? "layer surface" : "widget surface");
        ASSERT_TRUE(view->setUsesGpuLayerSurface(layer));
        const std::int64_t before = view->renderOwner().completedGpuRenders();
        const Result<void> on = view->setUseGpu(true);
        ASSERT_TRUE(on) << on.message();
        view->requestRedraw();
        ASSERT_TRUE(
            processEventsUntil([&] { return view->renderOwner().completedGpuRenders() > before; }));
        // Once the X server shows the surface, the screen is the GPU's frame.
        QImage shot;
        gpu::testing::ImageDifference difference;
        processEventsUntil([&] {
            shot = grab(window);
            difference = gpu::testing::imageDifference(shot, painted, 40);
            return difference.shareOver < 0.01;
        });
        shot.save(layer ? "gl_live_view_layer.png" : "gl_live_view_widget.png");
        EXPECT_LT(difference.shareOver, 0.01) << "largest difference " << difference.maxDifference;

        // At rest: no frame is drawn and nothing polls.
        const std::int64_t settled = settledRenders(*view, *device);
        processEventsFor(300);
        EXPECT_EQ(view->renderOwner().completedGpuRenders(), settled);
        EXPECT_FALSE(device->fencePoller()->isPolling());

        // Drawn again unchanged, a frame uploads only the caret: here the
        // hollow box of a view without focus, four quads of six 32-byte
        // vertices.
        const std::size_t uploaded = device->bytesUploaded();
        view->requestRedraw();
        const std::int64_t redrawn = settledRenders(*view, *device) - settled;
        ASSERT_GT(redrawn, 0);
        EXPECT_EQ(device->bytesUploaded() - uploaded,
                  static_cast<std::size_t>(redrawn) * 4 * 6 * 32);

        // Switched off with a frame in flight: the switch waits for it.
        view->feed(std::string_view("x"));
        ASSERT_TRUE(processEventsUntil([&] { return device->fencePoller()->isPolling(); }));
        ASSERT_TRUE(view->setUseGpu(false));
        EXPECT_FALSE(view->isUsingGpuRenderer());
    }
}

// The scale override draws the view at that scale: a drawable of that many
// pixels per point, stretched onto the window, showing the same screen
// (glyphs rasterised at twice the size and brought down); without it the
// view draws at the window's scale again.
TEST(GlLiveView, AScaleOverrideDrawsTheViewAtThatScaleOnEitherSurface) {
    REQUIRE_GL_SURFACES();
    Result<std::shared_ptr<GlGpuDevice>> made = GlGpuDevice::create();
    ASSERT_TRUE(made) << made.message();
    std::shared_ptr<GlGpuDevice> device = *made;

    QWidget window;
    window.resize(480, 160);
    auto* view =
        new TerminalView(QSize(480, 160), TerminalView::defaultFont(), TerminalOptions(), &window);
    view->setGeometry(0, 0, 480, 160);
    window.show();
    ASSERT_TRUE(processEventsUntil(
        [&] { return window.windowHandle() && window.windowHandle()->isExposed(); }));
    ASSERT_EQ(window.windowHandle()->devicePixelRatio(), 1);
    view->feed(liveScreen);
    processEventsFor(300);
    const QImage painted = grab(window);
    view->setGpuDeviceProvider([device] { return std::static_pointer_cast<GpuDevice>(device); });

    for (const bool layer : {false, true}) {
        SCOPED_TRACE(layer ? "layer surface" : "widget surface");
        ASSERT_TRUE(view->setUsesGpuLayerSurface(layer));
        const std::int64_t before = view->renderOwner().completedGpuRenders();
        ASSERT_TRUE(view->setUseGpu(true));
        auto* surface = dynamic_cast<GlRenderSurface*>(view->gpuSurface());
        ASSERT_NE(surface, nullptr);
        view->requestRedraw();
        ASSERT_TRUE(
            processEventsUntil([&] { return view->renderOwner().completedGpuRenders() > before; }));
        // Shown once the screen is the GPU's frame of the painted screen.
        auto shownAlike = [&](const QImage& like, double share) {
            QImage shot;
            processEventsUntil([&] {
                shot = grab(window);
                return gpu::testing::imageDifference(shot, like, 40).shareOver < share;
            });
            return shot;
        };
        const QImage atWindowScale = shownAlike(painted, 0.01);
        EXPECT_EQ(surface->publishedGeometry().drawableSize, QSize(480, 160));
        settledRenders(*view, *device);

        view->setGpuScaleFactorOverride(2);
        EXPECT_EQ(surface->publishedGeometry().drawableSize, QSize(960, 320));
        EXPECT_EQ(surface->publishedGeometry().contentsScale, 2);
        QImage scaled;
        processEventsUntil([&] {
            scaled = grab(window);
            return gpu::testing::imageDifference(scaled, atWindowScale, 40).pixelsOver > 50;
        });
        settledRenders(*view, *device);
        scaled = grab(window);
        scaled.save(layer ? "gl_live_view_scaled_layer.png" : "gl_live_view_scaled_widget.png");
        // Other pixels, the same screen: the text in its place.
        EXPECT_GT(gpu::testing::imageDifference(scaled, atWindowScale, 40).pixelsOver, 50);
        EXPECT_LT(gpu::testing::imageDifference(scaled, painted, 100).shareOver, 0.02);

        view->setGpuScaleFactorOverride(std::nullopt);
        EXPECT_EQ(surface->publishedGeometry().drawableSize, QSize(480, 160));
        shownAlike(painted, 0.01);
        EXPECT_LT(gpu::testing::imageDifference(grab(window), painted, 40).shareOver, 0.01);
        settledRenders(*view, *device);
        ASSERT_TRUE(view->setUseGpu(false));
    }
}

}  // namespace
}  // namespace tervix
