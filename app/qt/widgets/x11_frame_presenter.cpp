#include "app/qt/widgets/x11_frame_presenter.h"

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QWindow>

#include <vector>

#include <xcb/xcb.h>

namespace app {
namespace {

// The glyphs are small; a request has room for 256 KiB on any X server.
constexpr qsizetype kLargestPicture = 64 * 1024;

xcb_connection_t* x11Connection() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

// One graphics context, made for the first window it draws into and usable
// on every window of the same depth and screen, for as long as the
// application (and so its connection) lasts.
xcb_gcontext_t contextFor(xcb_connection_t* connection, xcb_window_t window) {
    static QPointer<QGuiApplication> madeFor;
    static xcb_gcontext_t context = 0;
    if (madeFor != qGuiApp) {
        context = xcb_generate_id(connection);
        const uint32_t noExposures = 0;
        xcb_create_gc(connection, context, window, XCB_GC_GRAPHICS_EXPOSURES, &noExposures);
        madeFor = qGuiApp;
    }
    return context;
}

}  // namespace

bool x11WindowTakesPictures(const QWindow& window) {
    // The pictures are 24-bit: a window with an alpha channel has a 32-bit
    // visual, and a screen of another depth takes none of them.
    return x11Connection() && window.handle() && !window.format().hasAlpha() && window.screen() &&
           window.screen()->depth() == 24;
}

bool putIntoX11Window(QWindow& window, const QImage& picture, QPoint at, const QRegion& visible) {
    if (!x11WindowTakesPictures(window) || picture.format() != QImage::Format_RGB32 ||
        picture.sizeInBytes() > kLargestPicture)
        return false;
    xcb_connection_t* connection = x11Connection();
    const xcb_window_t target = xcb_window_t(window.winId());
    const xcb_gcontext_t context = contextFor(connection, target);
    std::vector<xcb_rectangle_t> clip;
    for (const QRect& r : visible)
        clip.push_back({int16_t(r.x()), int16_t(r.y()), uint16_t(r.width()), uint16_t(r.height())});
    xcb_set_clip_rectangles(connection, XCB_CLIP_ORDERING_UNSORTED, context, 0, 0, uint32_t(clip.size()),
                            clip.data());
    xcb_put_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, target, context, uint16_t(picture.width()),
                  uint16_t(picture.height()), int16_t(at.x()), int16_t(at.y()), 0, 24,
                  uint32_t(picture.sizeInBytes()), picture.constBits());
    xcb_flush(connection);
    return true;
}

}  // namespace app
