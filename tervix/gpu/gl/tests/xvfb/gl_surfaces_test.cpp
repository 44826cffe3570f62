// Real OpenGL 3.3 core contexts on Mesa's software rasteriser under Xvfb:
// the surface self-test, programs and their errors, and the renderer bound
// to a live terminal view on either surface.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QOpenGLFunctions_3_3_Core>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <iterator>
#include <set>

#include "tervix/gpu/gl/gl_context.h"
#include "tervix/gpu/gl/gl_gpu_device.h"
#include "tervix/gpu/gl/gl_object_graveyard.h"
#include "tervix/gpu/gl/gl_shader_program.h"
#include "tervix/gpu/gl/gl_terminal_frame_encoder.h"
#include "tervix/gpu/gl/gl_test_pattern_encoder.h"
#include "tervix/gpu/gl/gl_texture.h"
#include "tervix/gpu/gl/gpu_surface_comparison.h"
#include "tervix/gpu/gl/tests/gl_test_support.h"
#include "tervix/view/terminal_view.h"

namespace tervix {
namespace {

using gpu_testing::processEventsFor;
using gpu_testing::processEventsUntil;

bool near(QColor a, QColor b) {
    return std::abs(a.red() - b.red()) <= 2 && std::abs(a.green() - b.green()) <= 2 &&
           std::abs(a.blue() - b.blue()) <= 2;
}

// The test pattern's bars, by where they sit in a w x h image.
void expectPattern(const QImage& image) {
    const int w = image.width();
    const int h = image.height();
    EXPECT_TRUE(
        near(image.pixelColor(w * 20 / 100, h * 30 / 100), QColor::fromRgbF(0.85f, 0.10f, 0.10f)));
    EXPECT_TRUE(
        near(image.pixelColor(w * 88 / 100, h * 55 / 100), QColor::fromRgbF(0.15f, 0.30f, 0.90f)));
    // Green under the half-transparent white triangle.
    EXPECT_TRUE(
        near(image.pixelColor(w * 50 / 100, h * 50 / 100), QColor::fromRgbF(0.55f, 0.875f, 0.60f)));
    // Rows come back top first: the top corners show the background.
    EXPECT_EQ(image.pixelColor(1, 1), image.pixelColor(w - 2, 1));
    EXPECT_NE(image.pixelColor(1, 1), image.pixelColor(w * 20 / 100, h * 30 / 100));
}

TEST(GlSurfaces, WidgetAndLayerSurfacesDrawIdenticalPixels) {
    REQUIRE_GL_SURFACES();
    QImage widgetImage;
    QImage layerImage;
    const GpuSurfaceComparison result =
        compareGpuSurfaces(320, 200, &widgetImage, &layerImage, &GlTestPatternEncoder::create);
    ASSERT_EQ(result.unavailableReason, std::nullopt);
    EXPECT_EQ(result.totalPixels, 320 * 200);
    EXPECT_EQ(result.differingPixels, 0);
    EXPECT_GT(result.nonUniformPixels, 0);
    EXPECT_TRUE(result.matches());
    widgetImage.save("gl_surface_widget.png");
    layerImage.save("gl_surface_layer.png");
    expectPattern(widgetImage);
}

// Pixels of a hue: one channel well above the other two (anti-aliased
// text over the light background is mostly a tint).
int pixelsOfHue(const QImage& image, int channel) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            const int v[3] = {c.red(), c.green(), c.blue()};
            if (v[channel] > v[(channel + 1) % 3] + 40 && v[channel] > v[(channel + 2) % 3] + 40)
                ++count;
        }
    return count;
}

// The self-test as a host runs it: the terminal's own frames, the parity
// text in red, green and blue among plain, bold and underlined text.
TEST(GlSurfaces, WidgetAndLayerSurfacesDrawATerminalScreenAlike) {
    REQUIRE_GL_SURFACES();
    QImage widgetImage;
    QImage layerImage;
    const GpuSurfaceComparison result = compareGpuSurfaces(480, 120, &widgetImage, &layerImage);
    ASSERT_EQ(result.unavailableReason, std::nullopt);
    EXPECT_EQ(result.totalPixels, 480 * 120);
    EXPECT_EQ(result.differingPixels, 0);
    EXPECT_TRUE(result.matches());
    widgetImage.save("gl_surface_terminal_widget.png");
    layerImage.save("gl_surface_terminal_layer.png");
    // Text, not a pattern: a small part of the picture is ink, and each of
    // the three coloured words shows its hue.
    EXPECT_GT(result.nonUniformPixels, 500);
    EXPECT_LT(result.nonUniformPixels, result.totalPixels / 4);
    for (const int channel : {0, 1, 2})
        EXPECT_GT(pixelsOfHue(widgetImage, channel), 10) << "channel " << channel;
}

TEST(GlSurfaces, ShaderErrorsCarryTheCompilersWords) {
    REQUIRE_GL_CORE_CONTEXT();
    Result<std::shared_ptr<GlGpuDevice>> device = GlGpuDevice::create();
    ASSERT_TRUE(device) << device.message();
    EXPECT_GE((*device)->maxTextureSize(), 1024);
    const char* vertex = "#version 330 core\nvoid main() { gl_Position = vec4(0.0); }\n";
    const char* fragment = "#version 330 core\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n";
    (*device)->withContext([&] {
        Result<unsigned> broken =
            buildGlProgram(vertex, "#version 330 core\nvoid main() { nonsense; }\n", "p");
        ASSERT_FALSE(broken);
        EXPECT_EQ(broken.message().rfind("Failed to compile OpenGL shader source: ", 0), 0u)
            << broken.message();
        EXPECT_GT(broken.message().size(), std::strlen("Failed to compile OpenGL shader source: "));

        Result<unsigned> unlinked =
            buildGlProgram(vertex,
                           "#version 330 core\nout vec4 c;\nvoid helper();\nvoid main() { "
                           "helper(); c = vec4(1.0); }\n",
                           "text/color/cell");
        ASSERT_FALSE(unlinked);
        EXPECT_EQ(unlinked.message(), "Failed to create OpenGL pipeline: text/color/cell");

        Result<unsigned> built = buildGlProgram(vertex, fragment, "p");
        ASSERT_TRUE(built) << built.message();
        currentGlFunctions()->glDeleteProgram(*built);
    });
}

// The program names alive in the current context's share group, up to a
// bound past the names the next few programs and their shaders will get
// (a probe's name, plus room), whether names are reused or counted up.
unsigned programNameBound() {
    QOpenGLFunctions_3_3_Core* gl = currentGlFunctions();
    const unsigned probe = gl->glCreateProgram();
    gl->glDeleteProgram(probe);
    return probe + 256;
}
std::set<unsigned> livePrograms(unsigned bound) {
    QOpenGLFunctions_3_3_Core* gl = currentGlFunctions();
    std::set<unsigned> names;
    for (unsigned name = 1; name <= bound; ++name)
        if (gl->glIsProgram(name)) names.insert(name);
    return names;
}

// An encoder destroyed where no context is current leaves its programs in
// the device's graveyard; the next drain deletes them.
TEST(GlSurfaces, EncodersLeaveTheirProgramsToTheGraveyard) {
    REQUIRE_GL_CORE_CONTEXT();
    const struct {
        const char* name;
        GlGpuDevice::GraveyardEncoderFactory make;
        std::size_t programs;
    } encoders[] = {
        {"test pattern", &GlTestPatternEncoder::create, 1},
        {"terminal frames",
         [](const std::shared_ptr<GlObjectGraveyard>& graveyard)
             -> Result<std::unique_ptr<GpuFrameEncoder>> {
             auto made = GlTerminalFrameEncoder::create(
                 std::make_shared<GlBufferFactory>(graveyard), graveyard);
             if (!made) return made.error();
             return std::unique_ptr<GpuFrameEncoder>(std::move(*made));
         },
         6},
    };
    Result<std::shared_ptr<GlGpuDevice>> device = GlGpuDevice::create();
    ASSERT_TRUE(device) << device.message();
    const std::shared_ptr<GlObjectGraveyard> graveyard = (*device)->graveyard();
    for (const auto& encoder : encoders) {
        SCOPED_TRACE(encoder.name);
        unsigned bound = 0;
        std::set<unsigned> before;
        std::set<unsigned> built;
        Result<std::unique_ptr<GpuFrameEncoder>> made = fail("not made");
        (*device)->withContext([&] {
            bound = programNameBound();
            before = livePrograms(bound);
            made = encoder.make(graveyard);
            std::ranges::set_difference(livePrograms(bound), before,
                                        std::inserter(built, built.end()));
        });
        ASSERT_TRUE(made) << made.message();
        EXPECT_EQ(built.size(), encoder.programs);

        made = fail("destroyed");
        (*device)->withContext([&] {
            for (const unsigned name : built)
                EXPECT_TRUE(currentGlFunctions()->glIsProgram(name)) << "deleted before a drain";
            graveyard->drain();
            EXPECT_EQ(livePrograms(bound), before);
        });
    }
}

TEST(GlSurfaces, AtlasTexturesKeepWhatIsUploadedWithinTheMaximumSide) {
    REQUIRE_GL_CORE_CONTEXT();
    Result<std::shared_ptr<GlGpuDevice>> device = GlGpuDevice::create();
    ASSERT_TRUE(device) << device.message();
    const int maxSide = (*device)->maxTextureSize();
    (*device)->withContext([&] {
        EXPECT_FALSE(GlTexture::create(GlTextureFormat::r8, QSize(maxSide + 1, 4), maxSide,
                                       (*device)->graveyard()));
        EXPECT_FALSE(
            GlTexture::create(GlTextureFormat::r8, QSize(0, 4), maxSide, (*device)->graveyard()));

        Result<std::unique_ptr<GlTexture>> gray =
            GlTexture::create(GlTextureFormat::r8, QSize(5, 3), maxSide, (*device)->graveyard());
        ASSERT_TRUE(gray) << gray.message();
        // A 2 x 2 block from a source whose rows are 3 bytes long.
        const std::uint8_t block[] = {1, 2, 99, 3, 4, 99};
        EXPECT_TRUE((*gray)->upload(3, 1, 2, 2, block, 3));
        EXPECT_FALSE((*gray)->upload(4, 1, 2, 2, block, 3));
        const std::vector<std::uint8_t> expected = {0, 0, 0, 0, 0,  //
                                                    0, 0, 0, 1, 2,  //
                                                    0, 0, 0, 3, 4};
        EXPECT_EQ((*gray)->read(), expected);

        Result<std::unique_ptr<GlTexture>> colour =
            GlTexture::create(GlTextureFormat::bgra8, QSize(2, 1), maxSide, (*device)->graveyard());
        ASSERT_TRUE(colour) << colour.message();
        const std::uint8_t bgra[] = {10, 20, 30, 255, 40, 50, 60, 128};
        EXPECT_TRUE((*colour)->upload(0, 0, 2, 1, bgra, 8));
        EXPECT_EQ((*colour)->read(), std::vector<std::uint8_t>(std::begin(bgra), std::end(bgra)));
    });
}

// A live view: the device bound through the view's renderer binding, on
// either surface, switched off and on again, and at rest afterwards.
TEST(GlSurfaces, ALiveViewDrawsThroughEitherSurfaceAndSwitchesOffAndOn) {
    REQUIRE_GL_SURFACES();
    Result<std::shared_ptr<GlGpuDevice>> made = GlGpuDevice::create(&GlTestPatternEncoder::create);
    ASSERT_TRUE(made) << made.message();
    std::shared_ptr<GlGpuDevice> device = *made;

    QWidget window;
    window.resize(480, 300);
    auto* view =
        new TerminalView(QSize(480, 300), TerminalView::defaultFont(), TerminalOptions(), &window);
    view->setGeometry(0, 0, 480, 300);
    window.show();
    ASSERT_TRUE(processEventsUntil(
        [&] { return window.windowHandle() && window.windowHandle()->isExposed(); }));
    // A steady caret: nothing blinks, so the view can come to rest.
    view->feed(std::string_view("\x1b[2 qhello\r\n"));
    view->setGpuDeviceProvider([device] { return std::static_pointer_cast<GpuDevice>(device); });

    for (const bool layer : {false, true}) {
        SCOPED_TRACE(layer ? "layer surface" : "widget surface");
        ASSERT_TRUE(view->setUsesGpuLayerSurface(layer));
        const Result<void> on = view->setUseGpu(true);
        ASSERT_TRUE(on) << on.message();
        ASSERT_NE(view->gpuSurface(), nullptr);
        EXPECT_EQ(view->gpuSurface()->kind(),
                  layer ? RenderSurfaceKind::layer : RenderSurfaceKind::widget);
        view->feed(std::string_view("more\r\n"));
        ASSERT_TRUE(
            processEventsUntil([&] { return view->renderOwner().completedGpuRenders() > 0; }));
        ASSERT_TRUE(processEventsUntil([&] { return !device->fencePoller()->isPolling(); }));

        // What the screen shows is the pattern the GPU drew, once the X
        // server has mapped and painted the surface.
        QImage shot;
        processEventsUntil([&] {
            shot = window.screen()->grabWindow(window.winId()).toImage();
            return near(shot.pixelColor(96, 90), QColor::fromRgbF(0.85f, 0.10f, 0.10f));
        });
        shot.save(layer ? "gl_view_layer.png" : "gl_view_widget.png");
        expectPattern(shot.copy(0, 0, 480, 300));

        // At rest: no frame is drawn and nothing polls.
        processEventsFor(150);
        const std::int64_t settled = view->renderOwner().completedGpuRenders();
        processEventsFor(300);
        EXPECT_EQ(view->renderOwner().completedGpuRenders(), settled);
        EXPECT_FALSE(device->fencePoller()->isPolling());

        ASSERT_TRUE(view->setUseGpu(false));
        EXPECT_EQ(view->gpuSurface(), nullptr);
        EXPECT_FALSE(view->isUsingGpuRenderer());
    }
}

}  // namespace
}  // namespace tervix
