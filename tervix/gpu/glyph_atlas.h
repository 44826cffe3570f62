// A square texture of glyphs with a CPU copy of its pixels: regions handed
// out by shelf packing with a one-pixel gutter, grown by doubling up to a
// maximum. Full at the maximum, it opens another page (a texture of the
// same side) while its page budget lasts, so a screen of more glyphs than
// one texture holds still shows them all and keeps them; past the budget
// it empties itself. Used only by its renderer's frame build, one frame at
// a time; it takes no locks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tervix/gpu/gpu_backend.h"

namespace tervix::gpu {

enum class GlyphAtlasFormat : std::uint8_t { grayscale, bgra };
enum class GlyphAtlasKind : std::uint8_t { grayscale, color };

std::string_view glyphAtlasFormatName(GlyphAtlasFormat format);

// Atlas pixels of one page; x and y count from the texture's first column
// and row.
struct AtlasRegion {
    int x = 0, y = 0, width = 0, height = 0;
    int page = 0;
    friend bool operator==(const AtlasRegion&, const AtlasRegion&) = default;
};

// Consecutive records (cells or vertices) drawn from one atlas page.
struct AtlasPageRun {
    int page = 0;
    std::size_t count = 0;
    friend bool operator==(const AtlasPageRun&, const AtlasPageRun&) = default;
};
// Counts count more records of the page, after those the runs count.
void addPageRun(std::vector<AtlasPageRun>& runs, int page, std::size_t count = 1);
// Calls use(page, records of that run) for each run in order; runs past
// the records are left out.
template <class Record, class Use>
void forEachPageRun(std::span<const Record> records, const std::vector<AtlasPageRun>& runs,
                    Use&& use) {
    std::size_t first = 0;
    for (const AtlasPageRun& run : runs) {
        if (run.count == 0 || run.count > records.size() - first) return;
        use(run.page, records.subspan(first, run.count));
        first += run.count;
    }
}

class GlyphAtlas {
  public:
    // None when the backend makes no texture. The side is min(size,
    // maxSize), at least 256; a maximum below that side becomes the side.
    // maxPages: the pages it may open at its maximum side before it
    // empties itself; none given, as many as 64 MiB of maximum-side pages
    // hold, and at least two.
    static std::unique_ptr<GlyphAtlas> create(GpuBackend& backend, int size, int maxSize,
                                              GlyphAtlasFormat format, int maxPages = 0);
    ~GlyphAtlas();
    GlyphAtlas(const GlyphAtlas&) = delete;
    GlyphAtlas& operator=(const GlyphAtlas&) = delete;

    // TERVIX_ATLAS_MAX when it is a whole decimal integer (at least 256, at
    // most 16384 on a device that takes large textures, else 8192); else
    // 8192 for grayscale and 4096 for bgra.
    static int recommendedMaxSize(bool deviceSupportsLargeTextures, GlyphAtlasFormat format);

    // Exactly width x height pixels for a new glyph, growing, opening a
    // page or emptying the atlas when needed (size and didReset tell which;
    // a new page voids nothing); none when it cannot fit.
    std::optional<AtlasRegion> ensureRegion(int width, int height);
    // A bitmap of 4 bytes a pixel (blue, green, red, alpha, premultiplied,
    // first row the glyph's top) into a region of its size: the glyph's
    // bottom row lands on the region's first row; grayscale keeps alpha.
    // Refused (false) when the size differs from the region's or the
    // buffer is not width x height x 4 bytes.
    bool write(const AtlasRegion& region, std::span<const std::uint8_t> pixels, int width,
               int height);

    GlyphAtlasFormat format() const { return format_; }
    int bytesPerPixel() const { return bytesPerPixel_; }
    int size() const { return size_; }
    int maxSize() const { return maxSize_; }
    GpuTextureId texture(int page = 0) const {
        return page >= 0 && page < pageCount() ? pages_[static_cast<std::size_t>(page)].texture : 0;
    }
    int pageCount() const { return static_cast<int>(pages_.size()); }
    int maxPages() const { return maxPages_; }
    bool didReset() const { return didReset_; }
    bool frozen() const { return frozen_; }
    void setFrozen(bool frozen) { frozen_ = frozen; }
    int rowHeight() const { return rowHeight_; }
    // The CPU copy of a page: size x size x bytesPerPixel, row 0 first.
    std::span<const std::uint8_t> data(int page = 0) const {
        return pages_.at(static_cast<std::size_t>(page)).data;
    }

    // Where the atlas's messages go (the diagnostic log by default).
    void setLogSink(std::function<void(std::string_view)> sink) { log_ = std::move(sink); }

  private:
    struct Page {
        GpuTextureId texture = 0;
        std::vector<std::uint8_t> data;
    };

    GlyphAtlas(GpuBackend& backend, GlyphAtlasFormat format, int side, int maxSize, int maxPages,
               GpuTextureId texture);
    std::optional<AtlasRegion> reserve(int width, int height);
    void grow(int newSize);
    bool openPage();
    void reset();
    void uploadAll(const Page& page);
    std::string name() const;

    GpuBackend& backend_;
    GlyphAtlasFormat format_;
    int bytesPerPixel_;
    int maxSize_;
    int maxPages_;
    int size_;
    // Page 0 first; packing goes on in the last one.
    std::vector<Page> pages_;
    int nextX_ = 0, nextY_ = 0, rowHeight_ = 0;
    bool didReset_ = false;
    bool frozen_ = false;
    bool loggedFrozenMiss_ = false;
    bool loggedResetOverflow_ = false;
    bool loggedPages_ = false;
    std::function<void(std::string_view)> log_;
};

}  // namespace tervix::gpu
