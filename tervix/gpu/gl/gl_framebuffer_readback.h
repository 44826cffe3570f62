// Reads a framebuffer back as the renderer drew it: BGRA bytes, top row
// first (GL counts rows from the bottom), the alpha byte as stored.
#pragma once

#include <QImage>
#include <QSize>

namespace tervix {

// With the framebuffer's context current; a null image when nothing can be
// read. readBack: GL_BACK for a window's default framebuffer, else
// GL_COLOR_ATTACHMENT0.
QImage readFramebufferBgra(unsigned framebuffer, QSize size, unsigned readBuffer);

}  // namespace tervix
