/*
 * Sets up one OpenGL context that shares objects with Qt's global share context, then hands out
 * surfaces and renderers that work alongside it. Creation builds the graveyard first, since the
 * buffer factory, encoders, poller hooks and surfaces all take it. A renderer is put together from
 * a surface's drawable side, a fresh encoder and the shared buffer factory and poller. OpenGL
 * calls made directly here run inside withContext, while the poller makes the same context current
 * through its own hooks.
 */
#include "tervix/gpu/gl/gl_gpu_device.h"

#include <QCoreApplication>
#include <QOpenGLFunctions_3_3_Core>

#include "tervix/gpu/gl/gl_context.h"
#include "tervix/gpu/gl/gl_layer_surface.h"
#include "tervix/gpu/gl/gl_platform.h"
#include "tervix/gpu/gl/gl_terminal_frame_encoder.h"
#include "tervix/gpu/gl/gl_widget_surface.h"
#include "tervix/view/renderer/gpu_error.h"
#include "tervix/gpu/gl/gpu_terminal_renderer.h"
#include "tervix/view/terminal_view.h"

namespace tervix {

Result<std::shared_ptr<GlGpuDevice>> GlGpuDevice::create(EncoderFactory encoders) {
    // An empty factory has to be passed on as an empty one: wrapped in the lambda below it would
    // count as set, the default encoder would not be chosen, and calling it would throw.
    if (!encoders) return create(GraveyardEncoderFactory());
    return create(GraveyardEncoderFactory(
        [encoders = std::move(encoders)](const std::shared_ptr<GlObjectGraveyard>&) {
            return encoders();
        }));
}

Result<std::shared_ptr<GlGpuDevice>> GlGpuDevice::create(GraveyardEncoderFactory encoders) {
    if (!QCoreApplication::testAttribute(Qt::AA_ShareOpenGLContexts))
        return fail(
            "OpenGL contexts are not shared: Qt::AA_ShareOpenGLContexts must be set "
            "before the application object is made");
    std::shared_ptr<GlGpuDevice> device(new GlGpuDevice);
    device->offscreen_ = std::make_shared<QOffscreenSurface>();
    device->offscreen_->setFormat(glCoreFormat());
    device->offscreen_->create();
    device->context_ = std::make_shared<QOpenGLContext>();
    device->context_->setFormat(glCoreFormat());
    device->context_->setShareContext(QOpenGLContext::globalShareContext());
    // QOffscreenSurface::create returns nothing, so its outcome is read from isValid; the context
    // is not created when that fails.
    if (!device->offscreen_->isValid() || !device->context_->create())
        return GpuError{GpuErrorKind::deviceUnavailable, {}}.toError();
    // A format is only a request: create can succeed with a lesser context than was asked for.
    if (!isGlCoreContext(*device->context_))
        return GpuError{GpuErrorKind::openGlUnavailable, {}}.toError();
    device->graveyard_ = std::make_shared<GlObjectGraveyard>();
    device->buffers_ = std::make_shared<GlBufferFactory>(device->graveyard_);
    // The default captures the buffer factory, not the device, which stores this function and
    // would otherwise keep itself alive.
    device->encoders_ =
        encoders ? std::move(encoders)
                 : GraveyardEncoderFactory([buffers = device->buffers_](
                                               const std::shared_ptr<GlObjectGraveyard>& graveyard)
                                               -> Result<std::unique_ptr<GpuFrameEncoder>> {
                       auto made = GlTerminalFrameEncoder::create(buffers, graveyard);
                       if (!made) return made.error();
                       return std::unique_ptr<GpuFrameEncoder>(std::move(*made));
                   });
    device->poller_ = std::make_shared<GpuFencePoller>(
        GpuFencePoller::Hooks{[context = device->context_, offscreen = device->offscreen_,
                               graveyard = device->graveyard_] {
                                  if (!context->makeCurrent(offscreen.get())) return false;
                                  // The context is current for the poll anyway, so objects given
                                  // up since the last drain go now.
                                  graveyard->drain();
                                  return true;
                              },
                              [context = device->context_] { context->doneCurrent(); }});
    // If the context cannot be made current, the maximum stays 0 and creation still succeeds.
    device->withContext([&] {
        GLint size = 0;
        currentGlFunctions()->glGetIntegerv(GL_MAX_TEXTURE_SIZE, &size);
        device->maxTextureSize_ = size;
    });
    return device;
}

GlGpuDevice::~GlGpuDevice() {
    // The poller's last polls need the context.
    poller_.reset();
    withContext([this] { graveyard_->drain(); });
}

// Returns false without running body when the context cannot be made current. Otherwise the
// caller's context is put back afterwards, so calls may nest.
bool GlGpuDevice::withContext(const std::function<void()>& body) {
    QOpenGLContext* previous = QOpenGLContext::currentContext();
    // Read before the switch: if the previous context is this very one, makeCurrent and
    // doneCurrent replace its surface.
    QSurface* previousSurface = previous ? previous->surface() : nullptr;
    if (!context_->makeCurrent(offscreen_.get())) return false;
    body();
    context_->doneCurrent();
    if (previous && previousSurface) previous->makeCurrent(previousSurface);
    return true;
}

std::unique_ptr<RenderSurface> GlGpuDevice::makeSurface(RenderSurfaceKind kind, const QRect& frame,
                                                        double contentsScale, bool opaque) {
    // Decided before any OpenGL widget or window exists: the view then paints.
    if (!platformShowsOpenGlSurfaces()) return nullptr;
    std::unique_ptr<GlRenderSurface> surface;
    if (kind == RenderSurfaceKind::layer)
        surface = std::make_unique<GlLayerSurface>(frame, opaque, graveyard_);
    else
        surface = std::make_unique<GlWidgetSurface>(frame, opaque, graveyard_);
    surface->setRenderContentsScale(contentsScale);
    return surface;
}

Result<std::shared_ptr<GpuFrameRenderer>> GlGpuDevice::makeRenderer(RenderSurface& surface) {
    auto* glSurface = dynamic_cast<GlRenderSurface*>(&surface);
    if (!glSurface) return GpuError{GpuErrorKind::deviceUnavailable, {}}.toError();
    // Starts as an error only to have a value; the factory's result replaces it once the context
    // is current.
    Result<std::unique_ptr<GpuFrameEncoder>> encoder =
        GpuError{GpuErrorKind::deviceUnavailable, {}}.toError();
    if (!withContext([&] { encoder = encoders_(graveyard_); }))
        return GpuError{GpuErrorKind::commandQueueUnavailable, {}}.toError();
    if (!encoder) return encoder.error();
    GpuTerminalRendererParts parts;
    parts.surface = glSurface->drawableSurface();
    parts.encoder = std::move(*encoder);
    parts.bufferFactory = buffers_;
    parts.fencePoller = poller_;
    parts.framePresented = &TerminalView::framePresented;
    return std::shared_ptr<GpuFrameRenderer>(
        std::make_shared<GpuTerminalRenderer>(std::move(parts)));
}

}  // namespace tervix
