/*
 * Copies a framebuffer's pixels into a client-side array and from there into an image with the row
 * order reversed, leaving that framebuffer bound for reading.
 */
#include "tervix/gpu/gl/gl_framebuffer_readback.h"

#include <QOpenGLFunctions_3_3_Core>

#include <cstring>
#include <vector>

#include "tervix/gpu/gl/gl_context.h"

namespace tervix {

QImage readFramebufferBgra(unsigned framebuffer, QSize size, unsigned readBuffer) {
    QOpenGLFunctions_3_3_Core* gl = currentGlFunctions();
    if (!gl || size.isEmpty()) return {};
    const int width = size.width();
    const int height = size.height();
    std::vector<unsigned char> rows(static_cast<std::size_t>(width) * 4 *
                                    static_cast<std::size_t>(height));
    gl->glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
    gl->glReadBuffer(readBuffer);
    // Rows of 4-byte texels already meet this alignment, so GL adds no padding and the stride is
    // exactly width * 4.
    gl->glPixelStorei(GL_PACK_ALIGNMENT, 4);
    gl->glReadPixels(0, 0, width, height, GL_BGRA, GL_UNSIGNED_BYTE, rows.data());
    if (gl->glGetError() != GL_NO_ERROR) return {};
    // Format_ARGB32 keeps B, G, R, A in memory on a little-endian machine.
    QImage image(width, height, QImage::Format_ARGB32);
    const std::size_t stride = static_cast<std::size_t>(width) * 4;
    // With height 3, image row 0 takes GL row 2 and image row 2 takes GL row 0.
    for (int y = 0; y < height; ++y)
        std::memcpy(image.scanLine(y),
                    rows.data() + stride * static_cast<std::size_t>(height - 1 - y), stride);
    return image;
}

}  // namespace tervix
