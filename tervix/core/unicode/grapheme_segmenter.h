// Extended grapheme cluster boundaries by the rules of Unicode Standard
// Annex #29, over the property tables the print path uses, so that the
// terminal and its segmentation agree on one Unicode version.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace tervix {

enum class GraphemeBreakProperty : std::uint8_t {
    other,
    cr,
    lf,
    control,
    extend,
    zwj,
    regionalIndicator,
    prepend,
    spacingMark,
    l,
    v,
    t,
    lv,
    lvt,
    extendedPictographic,
};

GraphemeBreakProperty graphemeBreakProperty(std::uint32_t scalar);

// Fed one scalar at a time; says where clusters start.
class GraphemeSegmenter {
  public:
    // True when a cluster starts at this scalar (always for the first one).
    bool startsCluster(std::uint32_t scalar);
    void reset() { *this = GraphemeSegmenter(); }

    static std::size_t clusterCount(std::span<const std::uint32_t> scalars);
    // True for a non-empty text that is exactly one cluster.
    static bool isSingleCluster(std::span<const std::uint32_t> scalars);

  private:
    bool started_ = false;
    GraphemeBreakProperty previous_ = GraphemeBreakProperty::other;
    // The text so far ends in Extended_Pictographic Extend*.
    bool emojiPrefix_ = false;
    // ... or in that followed by ZWJ.
    bool emojiJoiner_ = false;
    // Regional indicators in a row at the end of the text so far.
    std::size_t regionalIndicators_ = 0;
};

}  // namespace tervix
