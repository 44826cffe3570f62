// The four faces of a terminal font found with fontconfig, the cell size
// they give, and the fallback faces for characters they lack.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>

#include "support/result.h"
#include "tervix/core/frame/frame_geometry.h"
#include "tervix/render/font_face.h"

// fontconfig's own type, without its header in every file that includes this one.
struct _FcFontSet;
using FcFontSet = _FcFontSet;

namespace tervix::render {

class FontSet {
  public:
    // family as fontconfig understands it ("DejaVu Sans Mono", "monospace").
    // scale is the device pixel ratio the cell size is snapped to.
    static Result<std::shared_ptr<FontSet>> load(const std::string& family, double pointSize,
                                                 double scale);

    const std::shared_ptr<FontFace>& normal() const { return normal_; }
    const std::shared_ptr<FontFace>& bold() const { return bold_; }
    const std::shared_ptr<FontFace>& italic() const { return italic_; }
    const std::shared_ptr<FontFace>& boldItalic() const { return boldItalic_; }
    const std::shared_ptr<FontFace>& face(bool isBold, bool isItalic) const;
    // Whole device pixels wide and high.
    FrameSize cell() const { return cell_; }
    double scale() const { return scale_; }

    // A face that has the scalar: the base when it does, else the first
    // fontconfig offers (a colour face first for emoji presentation), else
    // the base. Cached per (base face, scalar, emoji).
    //
    // fontconfig's order among the fonts that have a character depends on
    // everything but the character, so it is asked once per kind (emoji or
    // not) and each new character walks that order: a stream of characters
    // never seen costs no fontconfig search each.
    const FontFace& faceFor(const FontFace& base, char32_t scalar, bool emojiPresentation);

  private:
    std::shared_ptr<FontFace> openMatch(const std::string& family, int weight, int slant);
    std::shared_ptr<FontFace> openFile(const std::string& path, int index);

    double pointSize_ = 0;
    double scale_ = 1;
    FrameSize cell_;
    std::shared_ptr<FontFace> normal_, bold_, italic_, boldItalic_;
    std::map<std::pair<std::string, int>, std::shared_ptr<FontFace>> files_;
    struct FallbackKey {
        std::uint64_t baseId;
        char32_t scalar;
        bool emoji;
        friend bool operator==(const FallbackKey&, const FallbackKey&) = default;
    };
    struct FallbackKeyHash {
        std::size_t operator()(const FallbackKey& k) const {
            return std::hash<std::uint64_t>()(k.baseId * 0x9E3779B97F4A7C15ull ^
                                              (std::uint64_t{k.scalar} << 1 | k.emoji));
        }
    };
    std::unordered_map<FallbackKey, const FontFace*, FallbackKeyHash> fallbacks_;
    struct FontSetDeleter {
        void operator()(FcFontSet* fonts) const;
    };
    // Every font in fontconfig's fallback order, per kind (index 1: emoji);
    // made on first use.
    std::unique_ptr<FcFontSet, FontSetDeleter> fallbackOrder_[2];
    FcFontSet* fallbackOrder(bool emojiPresentation);
};

}  // namespace tervix::render
