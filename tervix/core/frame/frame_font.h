// The fonts a frame draws with, as the view hands them over: immutable
// objects behind shared references, compared by identity. The view's
// implementation wraps its own font type; the core only asks what the
// caret and the render context need.
#pragma once

#include <cstddef>
#include <memory>

#include "tervix/core/storage/attribute.h"

namespace tervix {

class FrameFont {
  public:
    virtual ~FrameFont() = default;
    virtual double pointSize() const = 0;
    virtual bool hasGlyph(char32_t scalar) const = 0;
    // Equal fonts give equal values within one run of the program.
    virtual std::size_t cacheHash() const = 0;
};

using FrameFontReference = std::shared_ptr<const FrameFont>;

struct FrameFontSet {
    FrameFontReference normalReference;
    FrameFontReference boldReference;
    FrameFontReference italicReference;
    FrameFontReference boldItalicReference;

    // The font of a cell's style: bold, italic, both, or the normal one.
    const FrameFontReference& font(const Attribute& attribute) const;
    friend bool operator==(const FrameFontSet&, const FrameFontSet&) = default;
};

}  // namespace tervix
