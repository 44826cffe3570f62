// HarfBuzz shaping of a segment's runs, split where a cell needs a fallback
// face (a character the style face lacks, or an emoji in colour), with every
// glyph's cluster mapped back to its text index.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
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

// The runs of shaping calls. Clearing keeps every run's storage for the
// next call, so shaping the same rows again allocates nothing.
class ShapedRuns {
  public:
    void clear() { count_ = 0; }
    ShapedRun& add();
    const ShapedRun* begin() const { return runs_.data(); }
    const ShapedRun* end() const { return runs_.data() + count_; }
    std::size_t size() const { return count_; }

  private:
    std::vector<ShapedRun> runs_;
    std::size_t count_ = 0;
};

class TextShaper {
  public:
    // Shapes text[start, start + length), whose scalars belong to cells by
    // cellOrdinals (one entry per scalar of text), appending to out.
    void shape(FontSet& fonts, const FontFace& style, std::u32string_view text, int start,
               int length, std::span<const int> cellOrdinals, ShapedRuns& out);

  private:
    struct Shaped {
        std::vector<std::uint32_t> glyphs;
        std::vector<int> clusters;
        std::vector<FramePoint> offsets;
    };
    const Shaped& shapeOne(const FontFace& face, std::u32string_view text, int start, int length);

    // Short texts only, held in place so a lookup allocates nothing.
    static constexpr std::size_t shortText = 8;
    struct Key {
        std::uint64_t face = 0;
        std::size_t length = 0;
        std::array<char32_t, shortText> text{};
        friend bool operator==(const Key&, const Key&) = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& k) const;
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
