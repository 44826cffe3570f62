// Finished rows kept between frames under their absolute row number, with
// the GPU buffers of their records, and the frame-wide settings they were
// built under. A row is reused while its source line, that line's change
// generation and the snapshot's image revision are the same; any change of
// the settings (the signature) empties the cache. Entries own their buffers
// and give them back to the backend when they leave.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tervix/core/frame/terminal_snapshot.h"
#include "tervix/gpu/gpu_backend.h"
#include "tervix/gpu/row_draw_data.h"

namespace tervix::gpu {

// The kitty state rows are drawn from: any image or placement added or
// removed, or stored anew, changes it.
struct KittyCacheStamp {
    std::size_t imagesCount = 0;
    std::size_t placementsCount = 0;
    std::uint64_t generation = 0;
    friend bool operator==(const KittyCacheStamp&, const KittyCacheStamp&) = default;
};

// What every cached row depends on besides its own line.
struct CacheSignature {
    double scale = 0;
    double cellWidth = 0, cellHeight = 0;
    double viewWidth = 0, viewHeight = 0;
    int yDisp = 0;
    int rows = 0;
    int cols = 0;
    std::string fontName;
    double fontSize = 0;
    bool isAltBuffer = false;
    KittyCacheStamp kittyStamp;
    BidiHostPolicy bidiHostPolicy = BidiHostPolicy::respectTerminal;
    std::size_t attributeContextIdentity = 0;
    std::size_t glyphFallbackIdentity = 0;
    friend bool operator==(const CacheSignature&, const CacheSignature&) = default;

    static CacheSignature of(const TerminalSnapshot& snapshot,
                             const SnapshotRenderContext& context);
};

struct ImageDrawBuffer {
    GpuTextureId texture = 0;
    GpuBufferId buffer = 0;
    std::size_t vertexCount = 0;
};

// Glyph cells of one atlas page.
struct GlyphPageBuffer {
    int page = 0;
    GpuBufferId buffer = 0;
    std::size_t count = 0;
};

// A row's records on the device. A buffer is 0 exactly when its count is 0
// or the device refused it; glyph cells have one buffer per run of cells
// of one atlas page (one, unless the atlas opened more pages).
struct RowDrawBuffers {
    GpuBufferId backgroundBuffer = 0;
    std::size_t backgroundCount = 0;
    GpuBufferId powerlineJoinBuffer = 0;
    std::size_t powerlineJoinCount = 0;
    std::vector<GlyphPageBuffer> glyphGrayBuffers;
    std::vector<GlyphPageBuffer> glyphColorBuffers;
    GpuBufferId decorationBuffer = 0;
    std::size_t decorationCount = 0;
    std::vector<ImageDrawBuffer> belowBackgroundImageBuffers;
    std::vector<ImageDrawBuffer> underImageBuffers;
    std::vector<ImageDrawBuffer> placeholderImageBuffers;
    std::vector<ImageDrawBuffer> overImageBuffers;
    std::vector<ImageDrawBuffer> otherImageBuffers;

    // Uploads the row's records: one exact-size buffer per non-empty cell
    // array and per image draw with vertices (a refused one is left out).
    static RowDrawBuffers make(GpuBackend& backend, const RowDrawData& data);
    void release(GpuBackend& backend);
};

struct RowCacheEntry {
    BufferLine::RenderIdentity sourceIdentity;
    std::uint64_t sourceGeneration = 0;
    std::uint64_t revision = 0;
    std::optional<RowDrawData> data;
    std::optional<RowDrawBuffers> buffers;
    // Built while an atlas was frozen and full, without some of its glyphs:
    // drawn once, then built again.
    bool missingGlyphs = false;

    // A row without a source identity never matches: it is built afresh.
    bool matches(const TerminalSnapshot::Row& row) const {
        return !missingGlyphs && row.sourceIdentityToken &&
               sourceIdentity == row.sourceIdentityToken &&
               sourceGeneration == row.sourceGeneration && revision == row.revision;
    }
};

class RowCache {
  public:
    explicit RowCache(GpuBackend& backend) : backend_(backend) {}
    ~RowCache() { clear(); }
    RowCache(const RowCache&) = delete;
    RowCache& operator=(const RowCache&) = delete;

    RowCacheEntry* find(int absoluteRow);
    // Replaces the row's entry; the old one's buffers are released.
    RowCacheEntry& store(int absoluteRow, RowCacheEntry entry);
    void clear();
    // Drops the rows outside first...last (inclusive).
    void keepOnly(int first, int last);
    // Releases every row's buffers and keeps its records.
    void releaseBuffers();

    std::size_t size() const { return entries_.size(); }
    bool contains(int absoluteRow) const { return entries_.count(absoluteRow) != 0; }

  private:
    void release(RowCacheEntry& entry);

    GpuBackend& backend_;
    std::map<int, RowCacheEntry> entries_;
};

}  // namespace tervix::gpu
