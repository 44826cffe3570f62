/*
 * Turns a row's records into device buffers and keeps finished rows by absolute row number.
 * RowDrawBuffers::make uploads through three helpers that leave out whatever is empty or refused,
 * and RowDrawBuffers::release gives the buffers back. No destructor of the buffer structs does
 * this, so each path by which RowCache drops or replaces an entry goes through its private release
 * first. CacheSignature::of gathers the frame-wide settings into one comparable value.
 */
#include "tervix/gpu/row_cache.h"

#include "tervix/core/frame/glyph_fallback.h"
#include "tervix/render/render_context.h"

namespace tervix::gpu {

namespace {

// The count is set to 0 when the device refuses the buffer, so a caller going by the count doesn't
// draw from buffer 0.
template <class Record>
GpuBufferId upload(GpuBackend& backend, const std::vector<Record>& records, std::size_t& count) {
    if (records.empty()) {
        count = 0;
        return 0;
    }
    const GpuBufferId buffer = backend.createBuffer(std::as_bytes(std::span(records)));
    count = buffer ? records.size() : 0;
    return buffer;
}

// The draws that remain keep their order. The texture id is only carried along; releasing these
// buffers leaves the texture alone.
std::vector<ImageDrawBuffer> uploadImages(GpuBackend& backend,
                                          const std::vector<ImageDraw>& draws) {
    std::vector<ImageDrawBuffer> out;
    for (const ImageDraw& draw : draws) {
        if (draw.vertices.empty()) continue;
        const GpuBufferId buffer = backend.createBuffer(std::as_bytes(std::span(draw.vertices)));
        if (buffer) out.push_back({draw.texture, buffer, draw.vertices.size()});
    }
    return out;
}

std::vector<GlyphPageBuffer> uploadGlyphs(GpuBackend& backend, const std::vector<TextCell>& cells,
                                          const std::vector<AtlasPageRun>& pages) {
    std::vector<GlyphPageBuffer> out;
    // Each run gets its own buffer tagged with its page, so the matching atlas page can be bound
    // when it is drawn. A refused run is skipped and the others are still uploaded.
    forEachPageRun(std::span<const TextCell>(cells), pages,
                   [&](int page, std::span<const TextCell> run) {
                       const GpuBufferId buffer = backend.createBuffer(std::as_bytes(run));
                       if (buffer) out.push_back({page, buffer, run.size()});
                   });
    return out;
}

}  // namespace

// Anything frame-wide that changes how rows look has to be copied here as well as declared in the
// struct, or rows built under the old setting would compare as current.
CacheSignature CacheSignature::of(const TerminalSnapshot& snapshot,
                                  const SnapshotRenderContext& context) {
    CacheSignature s;
    s.scale = context.renderingScale;
    s.cellWidth = context.cellDimension.width;
    s.cellHeight = context.cellDimension.height;
    s.viewWidth = context.viewBounds.width;
    s.viewHeight = context.viewBounds.height;
    s.yDisp = snapshot.yDisp;
    s.rows = snapshot.rowCount;
    s.cols = snapshot.cols;
    // Without a font set the name stays empty and the size 0. The index is part of the name so
    // that faces sharing one path still differ.
    if (const render::FontSet* fonts = render::fontSet(context)) {
        const render::FontFace& normal = *fonts->normal();
        s.fontName = normal.path() + "#" + std::to_string(normal.index());
        s.fontSize = normal.pointSize();
    }
    s.isAltBuffer = snapshot.isAltBuffer;
    const KittyGraphicsRenderSnapshot& kitty = snapshot.kitty.renderSnapshot;
    s.kittyStamp = {kitty.imagesById.size(), kitty.placements.size(), kitty.storageGeneration};
    s.bidiHostPolicy = context.bidiHostPolicy;
    s.attributeContextIdentity = context.identity;
    s.glyphFallbackIdentity =
        context.glyphFallbackProvider ? context.glyphFallbackProvider->cacheIdentity() : 0;
    return s;
}

// The records are only read, so a row whose buffers were released can be uploaded again from the
// same data. The result must be handed to release() with the same backend, and a copy of it names
// the same buffers, so only one of them may be released.
RowDrawBuffers RowDrawBuffers::make(GpuBackend& backend, const RowDrawData& data) {
    RowDrawBuffers b;
    b.backgroundBuffer = upload(backend, data.backgroundCells, b.backgroundCount);
    b.powerlineJoinBuffer = upload(backend, data.powerlineJoinCells, b.powerlineJoinCount);
    b.glyphGrayBuffers = uploadGlyphs(backend, data.glyphCellsGray, data.glyphGrayPages);
    b.glyphColorBuffers = uploadGlyphs(backend, data.glyphCellsColor, data.glyphColorPages);
    b.decorationBuffer = upload(backend, data.decorationCells, b.decorationCount);
    b.belowBackgroundImageBuffers = uploadImages(backend, data.belowBackgroundImageDraws);
    b.underImageBuffers = uploadImages(backend, data.underImageDraws);
    b.placeholderImageBuffers = uploadImages(backend, data.placeholderImageDraws);
    b.overImageBuffers = uploadImages(backend, data.overImageDraws);
    b.otherImageBuffers = uploadImages(backend, data.otherImageDraws);
    return b;
}

// Ids, counts and lists are all reset, so a second call destroys nothing.
void RowDrawBuffers::release(GpuBackend& backend) {
    for (GpuBufferId* id : {&backgroundBuffer, &powerlineJoinBuffer, &decorationBuffer}) {
        if (*id) backend.destroyBuffer(*id);
        *id = 0;
    }
    backgroundCount = powerlineJoinCount = decorationCount = 0;
    for (std::vector<GlyphPageBuffer>* list : {&glyphGrayBuffers, &glyphColorBuffers}) {
        // No check for 0 is needed in the lists, as the upload helpers add only buffers the device
        // granted.
        for (const GlyphPageBuffer& glyphs : *list)
            backend.destroyBuffer(glyphs.buffer);
        list->clear();
    }
    for (std::vector<ImageDrawBuffer>* list :
         {&belowBackgroundImageBuffers, &underImageBuffers, &placeholderImageBuffers,
          &overImageBuffers, &otherImageBuffers}) {
        for (const ImageDrawBuffer& image : *list)
            backend.destroyBuffer(image.buffer);
        list->clear();
    }
}

// The pointer stays valid while other rows come and go, because map nodes don't move; it ends when
// this row is dropped.
RowCacheEntry* RowCache::find(int absoluteRow) {
    const auto it = entries_.find(absoluteRow);
    return it == entries_.end() ? nullptr : &it->second;
}

RowCacheEntry& RowCache::store(int absoluteRow, RowCacheEntry entry) {
    if (RowCacheEntry* old = find(absoluteRow)) {
        // Must precede the assignment, which would overwrite the old ids and leave their buffers
        // with no owner. The new entry therefore may not share buffers with the one it replaces.
        release(*old);
        *old = std::move(entry);
        return *old;
    }
    return entries_.emplace(absoluteRow, std::move(entry)).first->second;
}

// Also run by the destructor, so the backend has to outlive the cache.
void RowCache::clear() {
    for (auto& [row, entry] : entries_)
        release(entry);
    entries_.clear();
}

// With rows 98 to 130 held, keepOnly(100, 123) drops 98, 99 and 124 to 130. If first is greater
// than last, every row goes.
void RowCache::keepOnly(int first, int last) {
    for (auto it = entries_.begin(); it != entries_.end();) {
        if (it->first >= first && it->first <= last) {
            ++it;
            continue;
        }
        release(it->second);
        // erase returns the next position; advancing the erased iterator instead would be
        // undefined.
        it = entries_.erase(it);
    }
}

// The entries can still match their rows afterwards, since matches() doesn't look at buffers, so a
// caller must check for missing buffers before drawing a reused row.
void RowCache::releaseBuffers() {
    for (auto& [row, entry] : entries_)
        release(entry);
}

void RowCache::release(RowCacheEntry& entry) {
    if (entry.buffers) entry.buffers->release(backend_);
    entry.buffers.reset();
}

}  // namespace tervix::gpu
