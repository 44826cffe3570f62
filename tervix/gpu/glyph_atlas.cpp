/*
 * Packs glyph bitmaps into square textures and keeps a CPU copy of each page's pixels beside its
 * texture. ensureRegion finds room on the shelves of the last page; when there is none it grows
 * the single page, opens further pages once the side is at its maximum, and as a last resort
 * empties the atlas. write then fills the CPU copy, pads the gutter and uploads the changed
 * rectangle. Growth and new pages keep earlier regions valid, but a reset voids them, so callers
 * must look at didReset and size after one ensureRegion and before the next.
 */
#include "tervix/gpu/glyph_atlas.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "tervix/core/diagnostics/diagnostic_log.h"

namespace tervix::gpu {

namespace {

constexpr int minimumSide = 256;
// Pages of the largest side an atlas may hold when its maker names no
// number: a screen of glyphs that one such texture cannot hold still fits
// where the side is small (TERVIX_ATLAS_MAX), and two of the default sides.
constexpr std::size_t pageBudgetBytes = std::size_t{64} << 20;

// Widened before multiplying: a side of 32768 at 4 bytes a pixel is 4294967296 bytes, which an int
// could not hold.
std::size_t bytes(int side, int bpp) {
    return static_cast<std::size_t>(side) * static_cast<std::size_t>(side) *
           static_cast<std::size_t>(bpp);
}

GpuPixelFormat pixelFormat(GlyphAtlasFormat format) {
    return format == GlyphAtlasFormat::bgra ? GpuPixelFormat::bgra8 : GpuPixelFormat::r8;
}

// "+12", "-3", "4096": digits only after one optional sign, in range.
std::optional<long long> wholeInteger(const char* text) {
    // An unset environment variable arrives as null and counts as no number.
    if (!text) return std::nullopt;
    std::string_view s(text);
    const bool negative = !s.empty() && s.front() == '-';
    // from_chars takes no plus sign, so the sign is cut off by hand. One sign goes at most: "+-5"
    // still fails the digit test below.
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) s.remove_prefix(1);
    if (s.empty() || !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    unsigned long long magnitude = 0;
    const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), magnitude);
    if (error != std::errc() || end != s.data() + s.size()) return std::nullopt;
    if (negative) {
        // The lowest long long has a magnitude one above the highest, so it is returned by name;
        // converting that magnitude and negating it would overflow.
        if (magnitude > 9223372036854775808ull) return std::nullopt;
        return magnitude == 9223372036854775808ull ? std::numeric_limits<long long>::min()
                                                   : -static_cast<long long>(magnitude);
    }
    if (magnitude > static_cast<unsigned long long>(std::numeric_limits<long long>::max()))
        return std::nullopt;
    return static_cast<long long>(magnitude);
}

}  // namespace

// Merges with the last run only, which keeps the drawing order: records on pages 0, 0, 1, 0 become
// the runs (0, 2), (1, 1), (0, 1), with page 0 listed twice.
void addPageRun(std::vector<AtlasPageRun>& runs, int page, std::size_t count) {
    if (!runs.empty() && runs.back().page == page)
        runs.back().count += count;
    else
        runs.push_back({page, count});
}

std::string_view glyphAtlasFormatName(GlyphAtlasFormat format) {
    return format == GlyphAtlasFormat::bgra ? "bgra" : "grayscale";
}

int GlyphAtlas::recommendedMaxSize(bool deviceSupportsLargeTextures, GlyphAtlasFormat format) {
    if (const auto value = wholeInteger(std::getenv("TERVIX_ATLAS_MAX"))) {
        // Clamped as long long, before the narrowing to int: 100 and -5 give 256, and 20000 gives
        // 16384 with large textures or 8192 without.
        const long long v = std::max<long long>(minimumSide, *value);
        return static_cast<int>(std::min<long long>(v, deviceSupportsLargeTextures ? 16384 : 8192));
    }
    return format == GlyphAtlasFormat::grayscale ? 8192 : 4096;
}

std::unique_ptr<GlyphAtlas> GlyphAtlas::create(GpuBackend& backend, int size, int maxSize,
                                               GlyphAtlasFormat format, int maxPages) {
    // A size of 2048 with a maximum of 1024 starts at 1024. A size and maximum of 100 both end as
    // 256, because the maximum is raised to the side below.
    int side = std::min(size, maxSize);
    if (side <= minimumSide) side = minimumSide;
    const int largest = std::max(maxSize, side);
    const int bpp = format == GlyphAtlasFormat::bgra ? 4 : 1;
    // A grayscale page of side 1024 takes 1 MiB, so 64 pages fit the budget; one of side 8192 uses
    // it up alone, and the quotient 1 is raised to 2.
    if (maxPages <= 0)
        maxPages = static_cast<int>(std::clamp<std::size_t>(
            pageBudgetBytes / bytes(std::min(largest, 1 << 14), bpp), 2, 4096));
    // Made before the atlas object, so a refusal leaves nothing to undo and the constructor starts
    // with a real texture.
    const GpuTextureId texture = backend.createTexture(pixelFormat(format), side, side);
    if (!texture) return nullptr;
    return std::unique_ptr<GlyphAtlas>(
        new GlyphAtlas(backend, format, side, largest, maxPages, texture));
}

GlyphAtlas::GlyphAtlas(GpuBackend& backend, GlyphAtlasFormat format, int side, int maxSize,
                       int maxPages, GpuTextureId texture)
    : backend_(backend),
      format_(format),
      bytesPerPixel_(format == GlyphAtlasFormat::bgra ? 4 : 1),
      maxSize_(maxSize),
      maxPages_(maxPages),
      size_(side),
      log_([](std::string_view line) { logLine("GpuAtlas", line); }) {
    // From here on pages_ holds at least one page; grow and reset rely on that when they take the
    // front one.
    pages_.push_back({texture, std::vector<std::uint8_t>(bytes(side, bytesPerPixel_), 0)});
}

GlyphAtlas::~GlyphAtlas() {
    // The atlas owns its page textures but holds the backend by reference, so the backend must
    // outlive it.
    for (const Page& page : pages_)
        backend_.destroyTexture(page.texture);
}

std::string GlyphAtlas::name() const {
    return "glyph atlas (" + std::string(glyphAtlasFormatName(format_)) + ")";
}

// Shelf packing on the last page: regions go left to right, and a shelf is as high as its tallest
// region. Sizes here include the gutter.
std::optional<AtlasRegion> GlyphAtlas::reserve(int width, int height) {
    if (size_ < width || size_ < height) return std::nullopt;
    // With a side of 256 and nextX_ at 250, a width of 12 would end at 262, so a new shelf starts
    // below the tallest region. The move stays in force even if the height test then fails, and
    // ensureRegion reads the moved nextY_ to choose a larger side.
    if (nextX_ + width > size_) {
        nextX_ = 0;
        nextY_ += rowHeight_;
        rowHeight_ = 0;
    }
    if (nextY_ + height > size_) return std::nullopt;
    const AtlasRegion region{nextX_, nextY_, width, height, pageCount() - 1};
    nextX_ += width;
    rowHeight_ = std::max(rowHeight_, height);
    return region;
}

std::optional<AtlasRegion> GlyphAtlas::ensureRegion(int width, int height) {
    // Cleared on each call, so the flag speaks of the latest request alone.
    didReset_ = false;
    if (width <= 0 || height <= 0) return std::nullopt;
    // Past this a padded side would overflow; no atlas is that large.
    if (width > (1 << 20) || height > (1 << 20)) return std::nullopt;
    // One pixel of gutter on each side: a 10 x 12 glyph reserves 12 x 14, and if that lands at (0,
    // 0) the caller gets (1, 1) with size 10 x 12.
    const int pw = width + 2, ph = height + 2;
    auto inner = [&](const AtlasRegion& r) {
        return AtlasRegion{r.x + 1, r.y + 1, width, height, r.page};
    };
    if (auto r = reserve(pw, ph)) return inner(*r);
    // At the largest side another page keeps every region handed out, so
    // even a frozen atlas may open one.
    if (size_ >= maxSize_ && pw <= size_ && ph <= size_ && openPage())
        if (auto r = reserve(pw, ph)) return inner(*r);
    // Growing replaces the texture and a reset voids regions, so a frozen atlas does neither. The
    // message is logged once, until a growth rearms it.
    if (frozen_) {
        if (!loggedFrozenMiss_) {
            loggedFrozenMiss_ = true;
            log_(name() + " frozen and full; glyphs will be skipped this frame");
        }
        return std::nullopt;
    }
    // Tested before any growth or reset, so a glyph too large for the maximum side does not cost
    // the others their places.
    if (maxSize_ < pw || maxSize_ < ph) return std::nullopt;
    int t = size_;
    while (t < maxSize_) {
        // With side 256, nextY_ at 240 and a padded height of 30, the shelf would end at 270, so
        // the side doubles to 512. The cap below matters when the maximum is no such double.
        if (t >= std::max(pw, ph) && t >= nextY_ + ph) break;
        t *= 2;
    }
    const int target = std::min(maxSize_, t);
    if (size_ < target) {
        // If the device refuses the larger texture, size_ stays as it was, the retry finds no
        // room, and control falls through to the reset.
        grow(target);
        if (auto r = reserve(pw, ph)) return inner(*r);
        if (size_ >= maxSize_ && pw <= size_ && ph <= size_ && openPage())
            if (auto r = reserve(pw, ph)) return inner(*r);
    }
    if (!loggedResetOverflow_) {
        loggedResetOverflow_ = true;
        log_(name() + " reset at size " + std::to_string(size_) +
             ": glyph working set exceeds capacity");
    }
    reset();
    // Set even if the reservation below fails, since the old regions are void either way.
    didReset_ = true;
    if (auto r = reserve(pw, ph)) return inner(*r);
    return std::nullopt;
}

// A fresh page of the current side; packing goes on there. False, and
// nothing changed, past the page budget or when the device refuses.
bool GlyphAtlas::openPage() {
    if (pageCount() >= maxPages_) return false;
    // Created before any state changes. Each page has the side size_, as grow refuses to run once
    // there is a second page.
    const GpuTextureId texture = backend_.createTexture(pixelFormat(format_), size_, size_);
    if (!texture) return false;
    if (!loggedPages_) {
        loggedPages_ = true;
        log_(name() + " full at size " + std::to_string(size_) + ": glyphs go on more pages (" +
             std::to_string(maxPages_) + " at most)");
    }
    pages_.push_back({texture, std::vector<std::uint8_t>(bytes(size_, bytesPerPixel_), 0)});
    // Packing restarts at the corner of the new page; room left on the earlier page stays unused
    // until a reset.
    nextX_ = nextY_ = rowHeight_ = 0;
    return true;
}

void GlyphAtlas::grow(int newSize) {
    // Pages open only at the largest side: there is one page here.
    if (size_ >= newSize || pageCount() != 1) return;
    // The new texture is made before the old one is destroyed, so a failure leaves the atlas as it
    // was.
    const GpuTextureId texture = backend_.createTexture(pixelFormat(format_), newSize, newSize);
    if (!texture) {
        log_(name() + " grow to " + std::to_string(newSize) + " failed: texture allocation");
        return;
    }
    log_(name() + " grow: " + std::to_string(size_) + " -> " + std::to_string(newSize));
    Page& page = pages_.front();
    std::vector<std::uint8_t> grown(bytes(newSize, bytesPerPixel_), 0);
    const std::size_t oldRow = static_cast<std::size_t>(size_) * bytesPerPixel_;
    const std::size_t newRow = static_cast<std::size_t>(newSize) * bytesPerPixel_;
    // Copied row by row because the stride changes: from side 256 to 512 in grayscale, row 3 moves
    // from byte 768 to byte 1536. Pixel positions stay the same, so regions already given out
    // still hold.
    for (int y = 0; y < size_; ++y)
        std::memcpy(grown.data() + y * newRow, page.data.data() + y * oldRow, oldRow);
    backend_.destroyTexture(page.texture);
    // Must come before uploadAll, which takes its extent and stride from size_.
    size_ = newSize;
    page.data = std::move(grown);
    page.texture = texture;
    loggedFrozenMiss_ = false;
    loggedResetOverflow_ = false;
    uploadAll(page);
}

// Keeps the first page at its present side and drops the rest. Regions given out before must be
// forgotten: those on page 0 would still pass the range checks in write.
void GlyphAtlas::reset() {
    nextX_ = nextY_ = rowHeight_ = 0;
    for (std::size_t i = 1; i < pages_.size(); ++i)
        backend_.destroyTexture(pages_[i].texture);
    pages_.resize(1);
    Page& page = pages_.front();
    std::fill(page.data.begin(), page.data.end(), 0);
    uploadAll(page);
}

void GlyphAtlas::uploadAll(const Page& page) {
    backend_.replaceRegion(page.texture, 0, 0, size_, size_, page.data,
                           static_cast<std::size_t>(size_) * bytesPerPixel_);
}

bool GlyphAtlas::write(const AtlasRegion& region, std::span<const std::uint8_t> pixels, int width,
                       int height) {
    if (width != region.width || height != region.height || width <= 0 || height <= 0) return false;
    if (pixels.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4)
        return false;
    if (region.page < 0 || region.page >= pageCount()) return false;
    Page& page = pages_[static_cast<std::size_t>(region.page)];
    const int x = region.x, y = region.y, s = size_;
    if (x < 0 || y < 0 || x + width > s || y + height > s) return false;
    const int bpp = bytesPerPixel_;
    const std::size_t stride = static_cast<std::size_t>(s) * bpp;
    auto at = [&](int px, int py) {
        return page.data.data() + py * stride + static_cast<std::size_t>(px) * bpp;
    };
    // Rows are flipped: with a height of 3, target row 0 takes source row 2. Grayscale picks the
    // fourth byte of each pixel, so pixel 2 reads byte 11.
    for (int i = 0; i < height; ++i) {
        const std::uint8_t* source =
            pixels.data() + static_cast<std::size_t>(height - 1 - i) * width * 4;
        std::uint8_t* target = at(x, y + i);
        if (format_ == GlyphAtlasFormat::bgra) {
            std::memcpy(target, source, static_cast<std::size_t>(width) * 4);
        } else {
            for (int j = 0; j < width; ++j)
                target[j] = source[j * 4 + 3];
        }
    }
    const std::size_t rowBytes = static_cast<std::size_t>(width) * bpp;
    // The gutter repeats the glyph's edge pixels, so sampling slightly past the edge meets the
    // glyph's own values. Rows are copied first; the columns then run over those rows as well,
    // which fills the corners.
    if (y >= 1) std::memcpy(at(x, y - 1), at(x, y), rowBytes);
    if (y + height < s) std::memcpy(at(x, y + height), at(x, y + height - 1), rowBytes);
    for (int row = std::max(y - 1, 0); row <= std::min(y + height, s - 1); ++row) {
        if (x >= 1) std::memcpy(at(x - 1, row), at(x, row), static_cast<std::size_t>(bpp));
        if (x + width < s)
            std::memcpy(at(x + width, row), at(x + width - 1, row), static_cast<std::size_t>(bpp));
    }
    // The upload covers the gutter too: x = 1 and width 10 give columns 0 to 11. The span starts
    // at the rectangle's first pixel and steps by the full page row.
    const int ux0 = std::max(x - 1, 0), ux1 = std::min(x + width + 1, s);
    const int uy0 = std::max(y - 1, 0), uy1 = std::min(y + height + 1, s);
    backend_.replaceRegion(page.texture, ux0, uy0, ux1 - ux0, uy1 - uy0,
                           std::span<const std::uint8_t>(page.data).subspan(
                               uy0 * stride + static_cast<std::size_t>(ux0) * bpp),
                           stride);
    return true;
}

}  // namespace tervix::gpu
