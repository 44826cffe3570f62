// Shaped texts kept per (face, size, text, fallback tag), at most 2048,
// the oldest inserted evicted first. Shaping goes through the painter's
// shaper, so a text is split where a cell needs a fallback face exactly as
// the painter splits it, and is laid out strictly left to right (rows come
// in visual order). One cache per renderer, used by its frame build only.
#pragma once

#include <cstdint>
#include <deque>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "tervix/render/text_shaper.h"

namespace tervix::gpu {

struct ShaperKey {
    std::uint64_t faceId = 0;  // FontFace::id() of the style face
    double fontSize = 0;
    std::u32string text;
    std::uint64_t fallbackTag = 0;
    friend bool operator==(const ShaperKey& a, const ShaperKey& b) {
        return a.faceId == b.faceId && a.fontSize == b.fontSize && a.text == b.text &&
               a.fallbackTag == b.fallbackTag;
    }
};
struct ShaperKeyHash {
    std::size_t operator()(const ShaperKey& k) const;
};

// One run of one face: per glyph its id, its position from the text's
// origin (points, y up) and the index in the shaped text it came from.
struct ShaperGlyphRun {
    const render::FontFace* font = nullptr;
    std::vector<std::uint32_t> glyphs;
    std::vector<FramePoint> positions;
    std::vector<int> stringIndices;
};

struct ShaperRun {
    std::vector<ShaperGlyphRun> glyphRuns;
    std::size_t glyphCount = 0;
};

class ShaperCache {
  public:
    static constexpr std::size_t defaultMaxEntries = 2048;
    explicit ShaperCache(std::size_t maxEntries = defaultMaxEntries)
        : maxEntries_(maxEntries > 0 ? maxEntries : 1) {}

    // text with, per scalar, the ordinal of its cell (scalars of one cell
    // share a face). None for empty text or a shaping without glyph runs.
    // The result stays valid until the next call.
    const ShaperRun* shape(render::FontSet& fonts, const render::FontFace& font,
                           std::u32string_view text, std::span<const int> cellOrdinals,
                           std::uint64_t fallbackTag);
    void insert(const ShaperKey& key, ShaperRun run);

    std::size_t size() const { return cache_.size(); }
    bool contains(const ShaperKey& key) const { return cache_.count(key) != 0; }

  private:
    std::size_t maxEntries_;
    std::unordered_map<ShaperKey, ShaperRun, ShaperKeyHash> cache_;
    std::deque<ShaperKey> order_;
    render::TextShaper shaper_;
    render::ShapedRuns runs_;
    ShaperKey probe_;
};

}  // namespace tervix::gpu
