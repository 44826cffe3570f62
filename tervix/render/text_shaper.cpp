/*
 * Turns UTF-32 text into runs of positioned glyphs, one run for each stretch of neighbouring cells
 * that use the same face. shape picks a face per cell and passes each finished group to shapeOne,
 * which looks short texts up in a cache before it calls HarfBuzz with one reused buffer. The
 * result refers to the cache or to shared scratch storage, so shape copies it into the output
 * before shaping the next group.
 */
#include "tervix/render/text_shaper.h"

#include <hb.h>
#include <unicode/uchar.h>

#include <algorithm>

namespace tervix::render {

namespace {
// Short texts (most runs of a terminal row) are shaped once.
constexpr std::size_t cacheLimit = 2048;
}  // namespace

// The first variation selector after the leading scalar decides; without one, the leading scalar's
// own Unicode property does. U+2764 followed by U+FE0F gives true through the selector.
bool wantsEmojiPresentation(std::u32string_view cell) {
    if (cell.empty()) return false;
    for (char32_t s : cell.substr(1)) {
        if (s == 0xFE0E) return false;
        if (s == 0xFE0F) return true;
    }
    return u_hasBinaryProperty(static_cast<UChar32>(cell[0]), UCHAR_EMOJI_PRESENTATION);
}

// The returned reference holds only until the next add, which may grow the vector and move the
// runs.
ShapedRun& ShapedRuns::add() {
    if (count_ == runs_.size()) runs_.emplace_back();
    ShapedRun& run = runs_[count_++];
    run.face = nullptr;
    run.glyphs.clear();
    run.textIndices.clear();
    run.offsets.clear();
    return run;
}

std::size_t TextShaper::KeyHash::operator()(const Key& k) const {
    // Hashes just the used scalars; the unused tail of a key stays zero, so equality over the
    // whole array still agrees with the hash.
    std::uint64_t h = k.face * 0x9E3779B97F4A7C15ull ^ k.length;
    for (std::size_t i = 0; i < k.length; ++i) h = (h ^ k.text[i]) * 0x100000001B3ull;
    return static_cast<std::size_t>(h);
}

TextShaper::~TextShaper() {
    if (buffer_) hb_buffer_destroy(static_cast<hb_buffer_t*>(buffer_));
}

// The reference is good until the next call, which may overwrite scratch_ or empty the cache.
const TextShaper::Shaped& TextShaper::shapeOne(const FontFace& face, std::u32string_view text,
                                               int start, int length) {
    const bool cacheable = static_cast<std::size_t>(length) <= shortText;
    Key key;
    if (cacheable) {
        key.face = face.id();
        key.length = static_cast<std::size_t>(length);
        std::copy_n(text.begin() + start, length, key.text.begin());
        if (auto it = cache_.find(key); it != cache_.end()) return it->second;
    }
    if (!buffer_) buffer_ = hb_buffer_create();
    auto* buffer = static_cast<hb_buffer_t*>(buffer_);
    hb_buffer_reset(buffer);
    // HarfBuzz numbers clusters from the beginning of the whole text, so start is subtracted
    // below; a cached result then fits the same text at another position.
    hb_buffer_add_utf32(buffer, reinterpret_cast<const std::uint32_t*>(text.data()),
                        static_cast<int>(text.size()), static_cast<unsigned>(start), length);
    hb_buffer_guess_segment_properties(buffer);
    // Cells are already in visual order; shaping never reorders them.
    hb_buffer_set_direction(buffer, HB_DIRECTION_LTR);
    hb_shape(face.hbFont(), buffer, nullptr, 0);
    unsigned count = 0;
    const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &count);
    const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, &count);
    Shaped& shaped = scratch_;
    shaped.glyphs.clear();
    shaped.clusters.clear();
    shaped.offsets.clear();
    double x = 0;
    for (unsigned i = 0; i < count; ++i) {
        shaped.glyphs.push_back(info[i].codepoint);
        shaped.clusters.push_back(static_cast<int>(info[i].cluster) - start);
        // Positions are in 64ths with y up, so they are divided by 64 and y is negated. An advance
        // of 480 moves the next glyph 7.5 to the right.
        shaped.offsets.push_back({x + pos[i].x_offset / 64.0, -pos[i].y_offset / 64.0});
        x += pos[i].x_advance / 64.0;
    }
    if (!cacheable) return shaped;
    // Emptied before the insertion, so the entry whose reference is returned survives.
    if (cache_.size() >= cacheLimit) cache_.clear();
    return cache_.emplace(key, shaped).first->second;
}

void TextShaper::shape(FontSet& fonts, const FontFace& style, std::u32string_view text,
                       int start, int length, std::span<const int> cellOrdinals,
                       ShapedRuns& out) {
    const int end = start + length;
    int groupStart = start;
    const FontFace* groupFace = nullptr;
    auto emitGroup = [&](int from, int to, const FontFace* face) {
        if (to <= from || !face) return;
        const Shaped& shaped = shapeOne(*face, text, from, to - from);
        ShapedRun& run = out.add();
        run.face = face;
        run.glyphs.assign(shaped.glyphs.begin(), shaped.glyphs.end());
        run.offsets.assign(shaped.offsets.begin(), shaped.offsets.end());
        for (int c : shaped.clusters) run.textIndices.push_back(from + c);
    };
    int i = start;
    while (i < end) {
        // One cell: the scalars sharing an ordinal.
        int j = i + 1;
        while (j < end && static_cast<std::size_t>(j) < cellOrdinals.size() &&
               cellOrdinals[static_cast<std::size_t>(j)] == cellOrdinals[static_cast<std::size_t>(i)])
            ++j;
        const std::u32string_view cell(text.data() + i, static_cast<std::size_t>(j - i));
        // The cell's first scalar chooses the face for the whole cell, so combining marks are not
        // split from their base.
        const FontFace* face = &fonts.faceFor(style, cell[0], wantsEmojiPresentation(cell));
        if (face != groupFace) {
            emitGroup(groupStart, i, groupFace);
            groupStart = i;
            groupFace = face;
        }
        i = j;
    }
    // No face change follows the last group, so it is emitted here; with an empty range the face
    // is still null and nothing is added.
    emitGroup(groupStart, end, groupFace);
}

}  // namespace tervix::render
