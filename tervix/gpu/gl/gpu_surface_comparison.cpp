/*
 * Feeds one terminal source with fixed text, draws it through the widget surface and then the
 * layer surface, and counts the pixels that differ. The surfaces are shown first and the event
 * loop runs until both can be drawn to; each drawing then attaches a temporary renderer to the
 * source's render owner, renders one frame and detaches it. A step that fails ends in a result
 * with a reason and zero counts, not in a pixel mismatch.
 */
#include "tervix/gpu/gl/gpu_surface_comparison.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QWidget>

#include <cstring>
#include <memory>

#include "tervix/core/frame/terminal_render_owner.h"
#include "tervix/gpu/gl/gl_gpu_device.h"
#include "tervix/gpu/gl/gl_layer_surface.h"
#include "tervix/gpu/gl/gl_widget_surface.h"
#include "tervix/gpu/gl/gpu_terminal_renderer.h"
#include "tervix/view/terminal_view.h"

namespace tervix {
namespace {

constexpr const char* kNoDevice = "no OpenGL device";
constexpr const char* kNoDrawable = "no drawable or renderer available";
constexpr const char* kDifferentSizes = "surfaces produced different buffer sizes";

// With a reason set, matches() is false even though the zero counts show no difference.
GpuSurfaceComparison unavailable(const char* reason) {
    return GpuSurfaceComparison{0, 0, 0, reason};
}

// Polls the condition while running the event loop, since a window is exposed through events;
// gives up with false once more than 5000 ms have passed.
bool waitUntil(const std::function<bool()>& ready) {
    QElapsedTimer timer;
    timer.start();
    while (!ready()) {
        if (timer.elapsed() > 5000) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

// Draws the source's terminal into the surface once, through the source's
// render owner, and reads it back.
std::optional<QImage> renderPixels(TerminalView& source, GlGpuDevice& device,
                                   GlRenderSurface& surface, QSize size) {
    surface.setRenderContentsScale(1);
    surface.setRenderDrawableSize(QSizeF(size));
    Result<std::shared_ptr<GpuFrameRenderer>> made = device.makeRenderer(surface);
    if (!made) return std::nullopt;
    auto renderer = std::static_pointer_cast<GpuTerminalRenderer>(*made);
    // Makes render() return only after the frame's fence has passed, so nothing is still in flight
    // when the renderer is removed below.
    renderer->setWaitForCompletionAfterCommit(true);
    renderer->setCapturesRenderedImage(true);
    if (!source.terminal()) return std::nullopt;
    const std::optional<FrameViewState> viewState = source.captureGpuViewState();
    if (!viewState) return std::nullopt;
    TerminalRenderOwner& owner = source.renderOwner();
    if (!owner.replaceGpuRenderer(renderer, surface.needsExternalDrawCall())) return std::nullopt;
    const bool prepared = owner.refreshGpuSnapshot(*viewState);
    if (prepared) owner.renderGpuFrame();
    // Both calls run even when the snapshot could not be prepared, so the owner is free for the
    // next surface's renderer.
    owner.discardPreparedGpuSnapshot();
    owner.removeGpuRenderer();
    if (!prepared) return std::nullopt;
    // The local pointer keeps the renderer alive after its removal. A skipped frame captured
    // nothing, which leaves a null image.
    const QImage image = renderer->lastRenderedImage();
    if (image.isNull() || image.width() == 0 || image.height() == 0) return std::nullopt;
    return image;
}

}  // namespace

GpuSurfaceComparison compareSurfaceImages(const QImage& widget, const QImage& layer) {
    const QImage a = widget.convertToFormat(QImage::Format_ARGB32);
    const QImage b = layer.convertToFormat(QImage::Format_ARGB32);
    if (a.sizeInBytes() != b.sizeInBytes() || a.size() != b.size())
        return unavailable(kDifferentSizes);
    GpuSurfaceComparison result;
    // The top left pixel of the widget image is the reference for blankness. For widget pixels
    // red, blue and layer pixels red, red, the second pixel counts as both non-uniform and
    // differing: 2 in total, 1 and 1.
    const unsigned char* first = a.constBits();
    for (int y = 0; y < a.height(); ++y) {
        const unsigned char* rowA = a.constScanLine(y);
        const unsigned char* rowB = b.constScanLine(y);
        for (int x = 0; x < a.width(); ++x) {
            const unsigned char* pa = rowA + 4 * x;
            const unsigned char* pb = rowB + 4 * x;
            if (std::memcmp(pa, first, 3) != 0) ++result.nonUniformPixels;
            if (std::memcmp(pa, pb, 3) != 0) ++result.differingPixels;
            ++result.totalPixels;
        }
    }
    return result;
}

GpuSurfaceComparison compareGpuSurfaces(int width, int height, QImage* widgetImage,
                                        QImage* layerImage,
                                        GlGpuDevice::GraveyardEncoderFactory encoders) {
    Result<std::shared_ptr<GlGpuDevice>> device = GlGpuDevice::create(std::move(encoders));
    if (!device) return unavailable(kNoDevice);
    const QSize size(width, height);

    // Both surfaces in one undecorated window, so that each has a context
    // and an exposed framebuffer.
    QWidget host(nullptr, Qt::FramelessWindowHint);
    host.setAttribute(Qt::WA_DontShowOnScreen, false);
    host.resize(width, 2 * height);
    std::unique_ptr<RenderSurface> widgetMade =
        (*device)->makeSurface(RenderSurfaceKind::widget, QRect(QPoint(0, 0), size), 1, true);
    std::unique_ptr<RenderSurface> layerMade =
        (*device)->makeSurface(RenderSurfaceKind::layer, QRect(QPoint(0, height), size), 1, true);
    if (!widgetMade || !layerMade) return unavailable(kNoDrawable);
    auto* widgetSurface = static_cast<GlWidgetSurface*>(widgetMade.get());
    auto* layerSurface = static_cast<GlLayerSurface*>(layerMade.get());
    widgetSurface->setParent(&host);
    widgetSurface->setGeometry(QRect(QPoint(0, 0), size));
    layerSurface->setParent(&host);
    layerSurface->setGeometry(QRect(QPoint(0, height), size));
    host.show();
    const bool up = waitUntil([&] {
        return widgetSurface->isContextReady() && layerSurface->window().isExposed() &&
               layerSurface->publishedGeometry().drawableSize == size;
    });

    TerminalView source(size, TerminalView::defaultFont(), TerminalOptions());
    source.feedSender().feed(std::string_view(kSurfaceParityText));

    std::optional<QImage> a;
    std::optional<QImage> b;
    if (up) {
        a = renderPixels(source, **device, *widgetSurface, size);
        // Skipped when the first drawing failed, since there would be nothing to compare it with.
        if (a) b = renderPixels(source, **device, *layerSurface, size);
    }
    if (widgetImage && a) *widgetImage = *a;
    if (layerImage && b) *layerImage = *b;
    // The surfaces go before the device whose objects they hold.
    widgetMade.reset();
    // The surfaces also have host as their parent. Deleting them while host is alive takes them
    // off its children, so host does not delete them a second time.
    layerMade.reset();
    if (!a || !b) return unavailable(kNoDrawable);
    return compareSurfaceImages(*a, *b);
}

}  // namespace tervix
