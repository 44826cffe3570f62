/*
 * Looks a text up by its key and runs the shaper on a miss, turning its runs into glyph runs that
 * insert stores. probe_ and runs_ are members refilled by the calls, which rules out concurrent
 * use. A shaping without glyph runs is not kept, so such a text is shaped again next time.
 */
#include "tervix/gpu/shaper_cache.h"

#include "tervix/gpu/renderer_caches.h"

namespace tervix::gpu {

std::size_t ShaperKeyHash::operator()(const ShaperKey& k) const {
    std::uint64_t h = hashCombine(k.faceId, doubleBits(k.fontSize));
    h = hashCombine(h, std::hash<std::u32string>()(k.text));
    return static_cast<std::size_t>(hashCombine(h, k.fallbackTag));
}

const ShaperRun* ShaperCache::shape(render::FontSet& fonts, const render::FontFace& font,
                                    std::u32string_view text, std::span<const int> cellOrdinals,
                                    std::uint64_t fallbackTag) {
    if (text.empty()) return nullptr;
    probe_.faceId = font.id();
    probe_.fontSize = font.pointSize();
    probe_.text.assign(text);
    probe_.fallbackTag = fallbackTag;
    if (const auto it = cache_.find(probe_); it != cache_.end()) return &it->second;

    runs_.clear();
    shaper_.shape(fonts, font, text, 0, static_cast<int>(text.size()), cellOrdinals, runs_);
    ShaperRun run;
    for (const render::ShapedRun& shaped : runs_) {
        if (shaped.glyphs.empty()) continue;
        ShaperGlyphRun& out = run.glyphRuns.emplace_back();
        out.font = shaped.face;
        out.glyphs = shaped.glyphs;
        out.stringIndices = shaped.textIndices;
        out.positions.reserve(shaped.offsets.size());
        for (const FramePoint& p : shaped.offsets)
            out.positions.push_back({p.x, -p.y});
        run.glyphCount += shaped.glyphs.size();
    }
    if (run.glyphRuns.empty()) return nullptr;
    const ShaperKey key = probe_;
    insert(key, std::move(run));
    // The entry just added sits at the back of order_ and maxEntries_ is at least 1, so insert
    // cannot have evicted it.
    return &cache_.find(key)->second;
}

void ShaperCache::insert(const ShaperKey& key, ShaperRun run) {
    const auto [it, inserted] = cache_.insert_or_assign(key, std::move(run));
    // A replaced key keeps its place; a second copy in order_ would evict the new run early.
    if (inserted) order_.push_back(key);
    while (order_.size() > maxEntries_) {
        cache_.erase(order_.front());
        order_.pop_front();
    }
}

}  // namespace tervix::gpu
