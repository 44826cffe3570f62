// HarfBuzz shaping of a segment's runs, split where a cell needs a fallback
// face (a character the style face lacks, or an emoji in colour), with every
// glyph's cluster mapped back to its text index.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "tervix/render/font_set.h"
#include "tervix/core/frame/frame_geometry.h"
#include "tervix/core/frame/frame_color.h"

namespace tervix::render {

struct ShapedRun {
    const FontFace* face = nullptr;
    std::vector<std::uint32_t> glyphs;
    std::vector<int> textIndices;  // per glyph, index into the segment's text
    std::vector<FramePoint> offsets;   // pen offsets from the run's start, points, y down
};

class TextShaper {
  public:
    // Shapes text[start, start + length), whose scalars belong to cells by
    // cellOrdinals (one entry per scalar of text), appending to out.
    void shape(FontSet& fonts, const FontFace& style, const std::u32string& text, int start,
               int length, std::span<const int> cellOrdinals, std::vector<ShapedRun>& out);

  private:
    struct Shaped {
        std::vector<std::uint32_t> glyphs;
        std::vector<int> clusters;
        std::vector<FramePoint> offsets;
    };
    const Shaped& shapeOne(const FontFace& face, const std::u32string& text, int start, int length);

    struct Key {
        std::uint64_t face;
        std::u32string text;
        friend bool operator==(const Key&, const Key&) = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& k) const {
            return std::hash<std::u32string>()(k.text) ^ (k.face * 0x9E3779B97F4A7C15ull);
        }
    };
    std::unordered_map<Key, Shaped, KeyHash> cache_;
    Shaped scratch_;
    void* buffer_ = nullptr;

  public:
    TextShaper() = default;
    TextShaper(const TextShaper&) = delete;
    TextShaper& operator=(const TextShaper&) = delete;
    ~TextShaper();
};

// Drawn in colour: default emoji presentation not turned off by VS15, or
// any emoji asked for by VS16.
bool wantsEmojiPresentation(std::u32string_view cell);

}  // namespace tervix::render
