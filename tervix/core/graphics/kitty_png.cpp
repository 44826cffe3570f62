/*
 * Decodes an in-memory PNG to 8-bit RGBA through libpng, after a hand-written look at the header.
 * decodePngToRgba calls validateKittyPNGHeader first, tests the output size against the caller's
 * budget, and then allocates the pixels and starts libpng. libpng pulls its bytes through
 * readFromMemory and reports errors through failDecoding, which jumps back to the setjmp in
 * decodePngToRgba. Whatever must survive that jump is therefore created before it, and both
 * outcomes meet at the same cleanup.
 */
#include "tervix/core/graphics/kitty_png.h"

#include <png.h>

#include <array>
#include <csetjmp>
#include <cstring>
#include <initializer_list>

#include "tervix/core/graphics/kitty_zlib.h"

namespace tervix {
namespace {

// Bounds each side twice: in the header check here and again as libpng's own user limit.
constexpr std::uint32_t kPngMaxSide = 10'000;
constexpr std::array<std::uint8_t, 8> kSignature{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

std::uint32_t bigEndian32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
           std::uint32_t{p[3]};
}

// The offset stays at or below data.size(), so the subtraction in readFromMemory cannot wrap.
struct MemoryReader {
    std::span<const std::uint8_t> data;
    std::size_t offset = 0;
};

// Hands over the whole length or nothing: a short read raises an error, because libpng has no way
// to learn of a partial one.
void readFromMemory(png_structp png, png_bytep out, png_size_t length) {
    auto* reader = static_cast<MemoryReader*>(png_get_io_ptr(png));
    if (length > reader->data.size() - reader->offset) png_error(png, "truncated");
    std::memcpy(out, reader->data.data() + reader->offset, length);
    reader->offset += length;
}

// libpng requires its error handler not to return. The jump lands in the setjmp of decodePngToRgba
// with a non-zero value, which skips the rest of the decoding.
[[noreturn]] void failDecoding(png_structp png, png_const_charp) {
    png_longjmp(png, 1);
}

void ignoreWarning(png_structp, png_const_charp) {}

}  // namespace

std::optional<KittyPngHeader> validateKittyPNGHeader(std::span<const std::uint8_t> data) {
    // A signature of 8 bytes plus an IHDR chunk of 25 (length, type, 13 data bytes, CRC) makes 33,
    // so the fixed offsets read below are all in range.
    if (data.size() <= 32 || std::memcmp(data.data(), kSignature.data(), 8) != 0)
        return std::nullopt;
    static constexpr std::uint8_t kIhdr[8]{0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    if (std::memcmp(data.data() + 8, kIhdr, 8) != 0) return std::nullopt;
    const std::uint32_t width = bigEndian32(data.data() + 16);
    const std::uint32_t height = bigEndian32(data.data() + 20);
    if (width < 1 || width > kPngMaxSide || height < 1 || height > kPngMaxSide) return std::nullopt;
    const std::uint8_t depth = data[24];
    const std::uint8_t colourType = data[25];
    const auto depthIn = [depth](std::initializer_list<int> allowed) {
        for (int d : allowed)
            if (d == depth) return true;
        return false;
    };
    // Samples per pixel as stored in the file; a palette image stores one index, though it expands
    // to colour later.
    int channels = 0;
    switch (colourType) {
        case 0:
            if (!depthIn({1, 2, 4, 8, 16})) return std::nullopt;
            channels = 1;
            break;
        case 2:
            if (!depthIn({8, 16})) return std::nullopt;
            channels = 3;
            break;
        case 3:
            if (!depthIn({1, 2, 4, 8})) return std::nullopt;
            channels = 1;
            break;
        case 4:
            if (!depthIn({8, 16})) return std::nullopt;
            channels = 2;
            break;
        case 6:
            if (!depthIn({8, 16})) return std::nullopt;
            channels = 4;
            break;
        default:
            return std::nullopt;
    }
    const int bits = channels * depth;
    // The larger of the stored and the RGBA pixel size, so that neither form passes the cap.
    // 16-bit RGB has 48 bits and counts as 6 bytes, while 8-bit grey still counts as 4. A 10,000 x
    // 10,000 image thus passes at 4 bytes a pixel but not at 6.
    const std::uint64_t bytesPerPixel = bits > 24 ? static_cast<std::uint64_t>((bits + 7) / 8) : 4;
    if (kKittyMaxDataBytes / bytesPerPixel < std::uint64_t{width} * height) return std::nullopt;
    return KittyPngHeader{width, height};
}

KittyPngResult decodePngToRgba(std::span<const std::uint8_t> data, std::uint64_t maxOutputBytes) {
    KittyPngResult result;
    const std::optional<KittyPngHeader> header = validateKittyPNGHeader(data);
    if (!header) return result;
    const std::uint64_t outputBytes = std::uint64_t{header->width} * header->height * 4;
    if (outputBytes > maxOutputBytes) {
        result.failure = KittyPngFailure::overBudget;
        return result;
    }

    // Made before setjmp: nothing with a destructor may be created between
    // it and a longjmp out of libpng.
    KittyDecodedPng image;
    image.rgba.resize(static_cast<std::size_t>(outputBytes));
    std::vector<png_bytep> rowPointers(header->height);
    // Each row points into the one output buffer, so libpng writes the pixels in place. The buffer
    // must not be resized from here on.
    for (std::uint32_t y = 0; y < header->height; ++y)
        rowPointers[y] = image.rgba.data() + std::size_t{y} * header->width * 4;
    MemoryReader reader{data, 0};

    png_structp png =
        png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, failDecoding, ignoreWarning);
    if (!png) return result;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return result;
    }
    // Changed after setjmp and read after a possible longjmp; without volatile its value would be
    // indeterminate then.
    volatile bool decoded = false;
    if (setjmp(png_jmpbuf(png)) == 0) {
        png_set_read_fn(png, &reader, readFromMemory);
        png_set_user_limits(png, kPngMaxSide, kPngMaxSide);
        // Ancillary chunks (text, ICC profiles) are held in memory whole;
        // none may be larger than the image data itself could be.
        png_set_chunk_malloc_max(png, 8 * 1024 * 1024);
        png_set_chunk_cache_max(png, 1000);
        png_read_info(png, info);
        png_uint_32 width = 0, height = 0;
        int depth = 0, colourType = 0;
        png_get_IHDR(png, info, &width, &height, &depth, &colourType, nullptr, nullptr, nullptr);
        // The buffer was sized from our own reading of the header, so libpng has to agree on the
        // size before it may write.
        if (width == header->width && height == header->height) {
            png_set_expand(png);  // palette to RGB, low grey depths to 8, tRNS to alpha
            png_set_scale_16(png);
            if (colourType == PNG_COLOR_TYPE_GRAY || colourType == PNG_COLOR_TYPE_GRAY_ALPHA)
                png_set_gray_to_rgb(png);
            // Adds an opaque alpha byte only where the image still has no alpha channel, so alpha
            // from the file or from tRNS is kept.
            png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
            // Must come before png_read_update_info; png_read_image then runs all the passes of an
            // interlaced image itself.
            png_set_interlace_handling(png);
            png_read_update_info(png, info);
            // The row pointers are width * 4 bytes apart. A longer row would run into the next
            // one, and past the buffer at the last.
            if (png_get_rowbytes(png, info) == std::size_t{width} * 4) {
                png_read_image(png, rowPointers.data());
                decoded = true;
            }
        }
    }
    // Reached after success, a refused size and a longjmp alike, so the libpng structures are
    // released once on each path.
    png_destroy_read_struct(&png, &info, nullptr);
    if (!decoded) return result;
    image.width = static_cast<int>(header->width);
    image.height = static_cast<int>(header->height);
    result.image = std::move(image);
    return result;
}

}  // namespace tervix
