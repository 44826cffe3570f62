// A terminal view in a real window switched between painting and the
// OpenGL renderer, and between the two GPU surfaces, while it lives: each
// state shows what the screen holds now (never a frame of an earlier
// state), drawn by the GPU while it is on, the window's own widgets around
// the view still drawn, and switching off leaves no surface, window or GPU
// buffer behind.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QLabel>
#include <QOpenGLWidget>
#include <QPainter>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "tervix/core/frame/terminal_render_owner.h"
#include "tervix/gpu/gl/gl_gpu_device.h"
#include "tervix/gpu/gl/gl_layer_surface.h"
#include "tervix/gpu/gl/gl_terminal_frame_encoder.h"
#include "tervix/gpu/gl/tests/gl_test_support.h"
#include "tervix/gpu/tests/image_difference.h"
#include "tervix/view/renderer/render_surface.h"
#include "tervix/view/terminal_default_colours.h"
#include "tervix/view/find/terminal_find_bar_view.h"
#include "tervix/view/terminal_view.h"

namespace tervix {
namespace {

using gpu_testing::processEventsFor;
using gpu_testing::processEventsUntil;

// The painter and the GPU's atlas glyphs differ at glyph edges; what is
// over this per channel must stay a small share of the view.
constexpr int tolerance = 40;
constexpr double share = 0.01;

// GPU buffers made through the device's factory and not yet released.
class CountingBufferFactory final : public GpuBufferFactory {
  public:
    explicit CountingBufferFactory(std::shared_ptr<GpuBufferFactory> inner)
        : inner_(std::move(inner)) {}
    std::shared_ptr<GpuBuffer> makeBuffer(std::size_t length) override {
        std::shared_ptr<GpuBuffer> real = inner_->makeBuffer(length);
        if (!real) return real;
        ++*live_;
        // The same buffer (the backend asks for its GL name), counted out
        // when its last holder lets go.
        return std::shared_ptr<GpuBuffer>(real.get(), [real, live = live_](GpuBuffer*) mutable {
            --*live;
            real.reset();
        });
    }
    int live() const { return live_->load(); }

  private:
    std::shared_ptr<GpuBufferFactory> inner_;
    std::shared_ptr<std::atomic<int>> live_ = std::make_shared<std::atomic<int>>(0);
};

// A pane's card around the view, as the app draws one: translucent, with a
// painted fill and a header label. A native window anywhere in its
// ancestry leaves such widgets undrawn.
class Card final : public QWidget {
  public:
    static inline const QColor fill{230, 140, 40};
    explicit Card(QWidget* parent) : QWidget(parent) {
        setAttribute(Qt::WA_TranslucentBackground);
        auto* header = new QLabel(QStringLiteral("Shell ~"), this);
        header->setGeometry(margin, 0, 200, top);
        QPalette palette = header->palette();
        palette.setColor(QPalette::WindowText, Qt::black);
        header->setPalette(palette);
    }
    static constexpr int margin = 12, top = 30;

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawRoundedRect(QRectF(rect()), 8, 8);
    }
};

class GlLiveSwitch : public ::testing::Test {
  protected:
    void SetUp() override {
        REQUIRE_GL_SURFACES();
        // The terminal's own encoder, its buffers counted. The device holds
        // this factory: the factory holds the device weakly.
        auto weak = std::make_shared<std::weak_ptr<GlGpuDevice>>();
        Result<std::shared_ptr<GlGpuDevice>> made = GlGpuDevice::create(
            [weak, buffers = buffers_]() -> Result<std::unique_ptr<GpuFrameEncoder>> {
                const std::shared_ptr<GlGpuDevice> device = weak->lock();
                if (!device) return fail("the device is gone");
                if (!*buffers)
                    *buffers = std::make_shared<CountingBufferFactory>(device->bufferFactory());
                auto encoder = GlTerminalFrameEncoder::create(*buffers, device->graveyard());
                if (!encoder) return encoder.error();
                return std::unique_ptr<GpuFrameEncoder>(std::move(*encoder));
            });
        ASSERT_TRUE(made) << made.message();
        device_ = *made;
        *weak = device_;

        window_ = std::make_unique<QWidget>();
        window_->resize(width + 2 * Card::margin, height + Card::top + Card::margin);
        auto* card = new Card(window_.get());
        card->setGeometry(window_->rect());
        QFont font("DejaVu Sans Mono");
        font.setPointSizeF(14);
        view_ = new TerminalView(QSize(width, height), font, TerminalOptions(), card);
        useTerminalDefaultColours(*view_);
        view_->setGeometry(Card::margin, Card::top, width, height);
        view_->setGpuDeviceProvider(
            [d = device_] { return std::static_pointer_cast<GpuDevice>(d); });
        window_->show();
        ASSERT_TRUE(processEventsUntil(
            [&] { return window_->windowHandle() && window_->windowHandle()->isExposed(); }));
    }
    void TearDown() override {
        window_.reset();
        if (device_) {
            processEventsUntil([&] { return !device_->fencePoller()->isPolling(); });
            EXPECT_EQ(buffers(), 0);
        }
        device_.reset();
    }

    int buffers() const { return *buffers_ ? (*buffers_)->live() : 0; }

    // What the screen shows of the window once it has settled: no frame
    // in flight, the same picture twice in a row.
    QImage settledWindowShot() {
        processEventsUntil([&] { return !device_->fencePoller()->isPolling(); });
        QImage last;
        QImage shot;
        processEventsUntil([&] {
            processEventsFor(60);
            shot = window_->screen()->grabWindow(window_->winId()).toImage();
            const bool same = shot == last;
            last = shot;
            return same;
        });
        return shot;
    }

    // The view's part of it; the card around it is checked on the way.
    QImage settledShot() {
        const QImage window = settledWindowShot();
        expectCardDrawn(window);
        return window.copy(Card::margin, Card::top, width, height);
    }

    // The card's fill beside and below the view, and its header's text.
    static void expectCardDrawn(const QImage& window) {
        auto near = [](QColor a, QColor b) {
            return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
                       std::abs(a.blue() - b.blue()) <
                   30;
        };
        const int w = window.width(), h = window.height();
        const QPoint fillPoints[] = {{Card::margin / 2, h / 2},
                                     {w - Card::margin / 2, h / 2},
                                     {w / 2, h - Card::margin / 2},
                                     {w - 20, Card::top / 2}};
        for (const QPoint& at : fillPoints)
            EXPECT_TRUE(near(window.pixelColor(at), Card::fill))
                << "card at " << at.x() << "," << at.y() << " is "
                << window.pixelColor(at).name().toStdString();
        int ink = 0;
        for (int y = 0; y < Card::top; ++y)
            for (int x = Card::margin; x < Card::margin + 80; ++x)
                if (window.pixelColor(x, y).lightness() < 80) ++ink;
        EXPECT_GT(ink, 20) << "the header's text is not drawn";
    }

    // The view shows text through the GPU: a surface of that kind covers
    // it, frames were drawn since `before`, and the screen matches what
    // the painter showed of the same contents.
    // The view shows text through the GPU: a surface of that kind covers
    // it, its renderer (new with every switch) has drawn, and the screen
    // matches what the painter showed of the same contents.
    void expectGpuShows(RenderSurfaceKind kind, const QImage& painted, const char* name) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(view_->isUsingGpuRenderer());
        ASSERT_NE(view_->gpuSurface(), nullptr);
        EXPECT_EQ(view_->gpuSurface()->kind(), kind);
        EXPECT_EQ(view_->isUsingRenderLoop(), kind == RenderSurfaceKind::layer);
        EXPECT_TRUE(
            processEventsUntil([&] { return view_->renderOwner().completedGpuRenders() > 0; }));
        const QImage shot = settledShot();
        shot.save(QString("gl-live-%1.png").arg(name));
        const gpu::testing::ImageDifference d =
            gpu::testing::imageDifference(shot, painted, tolerance);
        std::printf("%s: %.4f%% of pixels over %d from the painter, largest %d\n", name,
                    d.shareOver * 100, tolerance, d.maxDifference);
        EXPECT_LT(d.shareOver, share) << "largest difference " << d.maxDifference;
    }

    // Painting again: no surface, no GL window, no GPU buffer left.
    QImage expectPainted(const char* name) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(view_->isUsingGpuRenderer());
        EXPECT_EQ(view_->gpuSurface(), nullptr);
        EXPECT_TRUE(view_->findChildren<RenderSurface*>().isEmpty());
        EXPECT_FALSE(view_->renderOwner().hasGpuRenderer());
        EXPECT_TRUE(processEventsUntil([&] { return buffers() == 0; }));
        for (QWindow* window : QGuiApplication::allWindows())
            EXPECT_EQ(qobject_cast<GlLayerWindow*>(window), nullptr);
        const QImage shot = settledShot();
        shot.save(QString("gl-live-%1.png").arg(name));
        return shot;
    }

    static constexpr int width = 480, height = 200;
    std::shared_ptr<std::shared_ptr<CountingBufferFactory>> buffers_ =
        std::make_shared<std::shared_ptr<CountingBufferFactory>>();
    std::shared_ptr<GlGpuDevice> device_;
    std::unique_ptr<QWidget> window_;
    TerminalView* view_ = nullptr;
};

// Three screens in turn, each unlike the others; a steady caret, so no
// blink moves the picture between two looks.
const std::string screens[] = {
    "\x1b[2 q\x1b[1mfirst\x1b[0m screen \x1b[31mred\x1b[0m \x1b[42m green \x1b[0m\r\n"
    "\x1b[4munderlined\x1b[0m \xe2\x95\xad\xe2\x94\x80\xe2\x95\xae 0123456789",
    "\x1b[2J\x1b[H\x1b[34msecond\x1b[0m, other words on other rows\r\n\r\n\r\n"
    "\x1b[7m inverse \x1b[0m at the bottom",
    "\x1b[2J\x1b[4;1H\x1b[33mthird\x1b[0m and last, \x1b[45m low \x1b[0m on the screen",
};

// Off and on, and from one surface to the other, the view shows the screen
// as it is now: each GPU state matches what the painter showed of the same
// contents, and contents changed while painting are what the GPU draws
// first when it comes back.
TEST_F(GlLiveSwitch, OffAndOnAndAcrossSurfacesTheViewShowsTheScreenAsItIsNow) {
    view_->feed(screens[0]);
    const QImage painted0 = expectPainted("painted-0");

    ASSERT_TRUE(view_->setUsesGpuLayerSurface(true));
    const Result<void> on = view_->setUseGpu(true);
    ASSERT_TRUE(on) << on.message();
    expectGpuShows(RenderSurfaceKind::layer, painted0, "gpu-layer-0");
    EXPECT_GT(buffers(), 0);

    // A live switch of the surface kind builds a new renderer on the other.
    ASSERT_TRUE(view_->setUsesGpuLayerSurface(false));
    expectGpuShows(RenderSurfaceKind::widget, painted0, "gpu-widget-0");

    ASSERT_TRUE(view_->setUseGpu(false));
    view_->feed(screens[1]);
    const QImage painted1 = expectPainted("painted-1");
    EXPECT_GT(gpu::testing::imageDifference(painted0, painted1, tolerance).shareOver, 0.02);

    ASSERT_TRUE(view_->setUseGpu(true));
    expectGpuShows(RenderSurfaceKind::widget, painted1, "gpu-widget-1");

    // Switched off with a frame still on the GPU: its completion comes on
    // this thread, so the switch lets it complete instead of waiting for
    // the frame slot until it gives up.
    view_->drawGpuFrameNow();
    EXPECT_GT(device_->fencePoller()->pendingCount(), 0u);
    ASSERT_TRUE(view_->setUseGpu(false));
    view_->feed(screens[2]);
    const QImage painted2 = expectPainted("painted-2");
    EXPECT_GT(gpu::testing::imageDifference(painted1, painted2, tolerance).shareOver, 0.02);

    // At rest: nothing is drawn or polled.
    processEventsFor(300);
    EXPECT_FALSE(device_->fencePoller()->isPolling());
    EXPECT_FALSE(view_->renderOwner().hasGpuRenderer());
}

// The other way round: from the widget surface (whose GL widget makes the
// window compose through OpenGL) to the layer surface and off. Each state
// shows the screen as it is now with the card around the view drawn, and
// the painter is not left under the layer surface's last picture.
TEST_F(GlLiveSwitch, FromTheWidgetSurfaceToTheLayerSurfaceAndOffTheViewShowsTheScreenAsItIsNow) {
    view_->feed(screens[0]);
    const QImage painted0 = expectPainted("order2-painted-0");

    ASSERT_TRUE(view_->setUsesGpuLayerSurface(false));
    ASSERT_TRUE(view_->setUseGpu(true));
    expectGpuShows(RenderSurfaceKind::widget, painted0, "order2-gpu-widget-0");

    ASSERT_TRUE(view_->setUsesGpuLayerSurface(true));
    expectGpuShows(RenderSurfaceKind::layer, painted0, "order2-gpu-layer-0");

    ASSERT_TRUE(view_->setUseGpu(false));
    view_->feed(screens[1]);
    const QImage painted1 = expectPainted("order2-painted-1");
    EXPECT_GT(gpu::testing::imageDifference(painted0, painted1, tolerance).shareOver, 0.02);

    // And on again on the layer surface, with what changed while painting.
    ASSERT_TRUE(view_->setUseGpu(true));
    expectGpuShows(RenderSurfaceKind::layer, painted1, "order2-gpu-layer-1");
}

// An OpenGL widget entering the window (a web preview, a pane on the widget
// surface) while a layer surface is on makes Qt build the top-level's
// window again, and the native windows inside it with it. The layer
// surface goes on drawing into its new window: frames show the screen as
// it is, through a resize too, the find bar Qt hid with its window is
// shown again, and switching off leaves nothing behind.
TEST_F(GlLiveSwitch, AnOpenGLWidgetEnteringTheWindowLeavesTheLayerSurfaceDrawing) {
    view_->feed(screens[0]);
    const QImage painted0 = expectPainted("reborn-painted-0");

    ASSERT_TRUE(view_->setUsesGpuLayerSurface(true));
    ASSERT_TRUE(view_->setUseGpu(true));
    expectGpuShows(RenderSurfaceKind::layer, painted0, "reborn-gpu-layer-0");
    view_->showFindBar();
    ASSERT_NE(view_->findBar(), nullptr);
    processEventsFor(100);

    // In a corner of the card, out of the places it is checked at.
    auto* glWidget = new QOpenGLWidget(window_.get());
    glWidget->setGeometry(0, window_->height() - Card::margin, Card::margin, Card::margin);
    glWidget->show();
    processEventsUntil([&] { return window_->windowHandle() && window_->windowHandle()->isExposed(); });
    processEventsFor(200);
    ASSERT_TRUE(view_->isUsingGpuRenderer());
    ASSERT_NE(view_->gpuSurface(), nullptr);
    EXPECT_EQ(view_->gpuSurface()->kind(), RenderSurfaceKind::layer);
    EXPECT_TRUE(view_->findBar()->isVisible());

    // A few frames, then a frame after the view went smaller and back.
    const int before = view_->renderOwner().completedGpuRenders();
    for (int i = 0; i < 3; ++i) {
        view_->gpuSurface()->requestDisplay();
        processEventsFor(50);
    }
    EXPECT_TRUE(processEventsUntil(
        [&] { return view_->renderOwner().completedGpuRenders() > before; }));
    view_->setGeometry(Card::margin, Card::top, width - 60, height - 40);
    processEventsFor(200);
    view_->setGeometry(Card::margin, Card::top, width, height);
    processEventsFor(200);
    view_->hideFindBar();
    processEventsFor(100);
    expectGpuShows(RenderSurfaceKind::layer, painted0, "reborn-gpu-layer-1");

    ASSERT_TRUE(view_->setUseGpu(false));
    view_->feed(screens[1]);
    const QImage painted1 = expectPainted("reborn-painted-1");
    EXPECT_GT(gpu::testing::imageDifference(painted0, painted1, tolerance).shareOver, 0.02);
    window_->close();
    processEventsFor(100);
}

// Asked to draw at once, a layer surface draws on its render thread, whose
// context cannot be made current on the main thread.
TEST_F(GlLiveSwitch, ADrawAtOnceOnTheLayerSurfaceIsDrawnByItsRenderThread) {
    view_->feed(screens[0]);
    const QImage painted0 = expectPainted("now-painted-0");
    ASSERT_TRUE(view_->setUsesGpuLayerSurface(true));
    ASSERT_TRUE(view_->setUseGpu(true));
    expectGpuShows(RenderSurfaceKind::layer, painted0, "now-gpu-layer-0");

    const int before = view_->renderOwner().completedGpuRenders();
    view_->drawGpuFrameNow();
    EXPECT_TRUE(processEventsUntil(
        [&] { return view_->renderOwner().completedGpuRenders() > before; }));
    expectGpuShows(RenderSurfaceKind::layer, painted0, "now-gpu-layer-1");
    ASSERT_TRUE(view_->setUseGpu(false));
}

}  // namespace
}  // namespace tervix
