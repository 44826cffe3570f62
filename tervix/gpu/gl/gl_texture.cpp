/*
 * Holds a texture of fixed size and format that is filled by rectangles and read back whole.
 * create allocates it zeroed, upload replaces a part and read copies all of it out. All three take
 * their transfer format from layoutOf, so bytes come back in the order they went in. They need a
 * current context, while the destructor only buries the name and needs none.
 */
#include "tervix/gpu/gl/gl_texture.h"

#include <QOpenGLFunctions_3_3_Core>

#include <cstring>
#include <string>

#include "tervix/gpu/gl/gl_context.h"

namespace tervix {
namespace {

// internal is how GL stores the texels; format is the order of the components in the caller's
// memory.
struct Layout {
    GLint internal;
    GLenum format;
};

// Both four-byte formats are stored as RGBA8 and differ only in the byte order of the caller's
// memory, which GL converts during the transfer.
Layout layoutOf(GlTextureFormat format) {
    switch (format) {
        case GlTextureFormat::r8:
            return {GL_R8, GL_RED};
        case GlTextureFormat::bgra8:
            return {GL_RGBA8, GL_BGRA};
        case GlTextureFormat::rgba8:
            break;
    }
    return {GL_RGBA8, GL_RGBA};
}

}  // namespace

Result<std::unique_ptr<GlTexture>> GlTexture::create(GlTextureFormat format, QSize size,
                                                     int maxSide,
                                                     std::shared_ptr<GlObjectGraveyard> graveyard) {
    // Both ends are allowed: sides of 1 and of maxSide pass. Checking first also bounds the block
    // of zeros allocated below.
    if (size.width() < 1 || size.height() < 1 || size.width() > maxSide || size.height() > maxSide)
        return fail("texture size " + std::to_string(size.width()) + "x" +
                    std::to_string(size.height()) + " is outside 1 to " + std::to_string(maxSide));
    QOpenGLFunctions_3_3_Core* gl = currentGlFunctions();
    if (!gl) return fail("no OpenGL context is current");
    const Layout layout = layoutOf(format);
    GLuint name = 0;
    gl->glGenTextures(1, &name);
    gl->glBindTexture(GL_TEXTURE_2D, name);
    // No mipmaps are made, and the default minifying filter would need them.
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // The default wrap mode repeats, so linear filtering at an edge would mix in texels from the
    // opposite side.
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    const int texel = format == GlTextureFormat::r8 ? 1 : 4;
    // A null pointer would leave the texels undefined. The zeros for 1024 x 1024 take 1 MiB as r8
    // and 4 MiB in the other formats.
    const std::vector<std::uint8_t> zeros(
        static_cast<std::size_t>(size.width()) * static_cast<std::size_t>(size.height()) * texel,
        0);
    // The default alignment of 4 would read an r8 row of 5 texels as 8 bytes and run past the end
    // of the zeros.
    gl->glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    gl->glTexImage2D(GL_TEXTURE_2D, 0, layout.internal, size.width(), size.height(), 0,
                     layout.format, GL_UNSIGNED_BYTE, zeros.data());
    const GLenum error = gl->glGetError();
    gl->glBindTexture(GL_TEXTURE_2D, 0);
    if (error != GL_NO_ERROR) {
        gl->glDeleteTextures(1, &name);
        return fail("OpenGL refused a texture of " + std::to_string(size.width()) + "x" +
                    std::to_string(size.height()));
    }
    return std::unique_ptr<GlTexture>(new GlTexture(format, size, name, std::move(graveyard)));
}

GlTexture::~GlTexture() {
    graveyard_->buryTexture(name_);
}

// A rectangle that reaches outside the texture is refused whole, not clipped.
bool GlTexture::upload(int x, int y, int width, int height, const void* texels, int bytesPerRow) {
    if (x < 0 || y < 0 || width < 1 || height < 1 || x + width > size_.width() ||
        y + height > size_.height())
        return false;
    // GL takes the row length in texels, so a row must be a whole number of them and at least as
    // long as the rectangle is wide. At four bytes a texel, 4096 bytes become 1024 texels and 4098
    // are refused.
    if (bytesPerRow % bytesPerTexel() != 0 || bytesPerRow < width * bytesPerTexel()) return false;
    QOpenGLFunctions_3_3_Core* gl = currentGlFunctions();
    if (!gl) return false;
    gl->glBindTexture(GL_TEXTURE_2D, name_);
    gl->glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    gl->glPixelStorei(GL_UNPACK_ROW_LENGTH, bytesPerRow / bytesPerTexel());
    // Texture rows are kept top first, as the atlas lays them out; texture
    // coordinates follow the same convention.
    gl->glTexSubImage2D(GL_TEXTURE_2D, 0, x, y, width, height, layoutOf(format_).format,
                        GL_UNSIGNED_BYTE, texels);
    // The row length is context state: left set, it would skew later uploads such as the one in
    // create, which does not set it.
    gl->glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    gl->glBindTexture(GL_TEXTURE_2D, 0);
    return gl->glGetError() == GL_NO_ERROR;
}

std::vector<std::uint8_t> GlTexture::read() const {
    QOpenGLFunctions_3_3_Core* gl = currentGlFunctions();
    if (!gl) return {};
    std::vector<std::uint8_t> texels(static_cast<std::size_t>(size_.width()) *
                                     static_cast<std::size_t>(size_.height()) * bytesPerTexel());
    gl->glBindTexture(GL_TEXTURE_2D, name_);
    // Rows are packed without padding, which is the size the vector was given.
    gl->glPixelStorei(GL_PACK_ALIGNMENT, 1);
    gl->glGetTexImage(GL_TEXTURE_2D, 0, layoutOf(format_).format, GL_UNSIGNED_BYTE, texels.data());
    gl->glBindTexture(GL_TEXTURE_2D, 0);
    return texels;
}

}  // namespace tervix
