// Putting a small picture straight into a window on the X server, past the
// backing store. Qt's xcb backing store shares its pixels with the server
// (MIT-SHM) and, before it repaints an area it has just sent, waits for the
// server to have read it: a round trip that wakes the app a second time at
// every frame of an animated glyph. A put that carries its pixels in the
// request needs no such wait.
#pragma once

#include <QImage>
#include <QPoint>
#include <QRegion>

class QWindow;

namespace app {

// Whether putIntoX11Window can draw into `window`: the xcb platform, an X
// window made for it, without an alpha channel, on a screen 24 bits deep.
bool x11WindowTakesPictures(const QWindow& window);
// False when it cannot (see above), or for a picture too large for one
// request; nothing is sent then. `picture` is in device pixels, with its
// top left at `at` in the window, and only `visible` (window device
// pixels) of it is drawn.
bool putIntoX11Window(QWindow& window, const QImage& picture, QPoint at, const QRegion& visible);

}  // namespace app
