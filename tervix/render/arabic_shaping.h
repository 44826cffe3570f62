// Contextual forms of Arabic-script letters for a terminal that draws every
// cell alone, the lam-alef ligatures, and the mirror images of brackets and
// box-drawing corners in right-to-left runs.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tervix/render/bidi_shaping_tables.h"

namespace tervix::render {

// One logical cell of a bidirectional paragraph.
struct BidiParagraphCell {
    long long row = 0;  // absolute buffer row
    int logicalCol = 0;
    int width = 1;
    std::u32string text;  // the cell's grapheme, a blank for empty cells
    friend bool operator==(const BidiParagraphCell&, const BidiParagraphCell&) = default;
};

// The joining type of a scalar: listed letters by their type, marks and
// format characters (Mn, Me, Cf) transparent, everything else none. ZWNJ is
// none as well and stops every search.
Joining joiningOf(char32_t scalar);

// Per cell, the text to draw instead of the cell's own (empty: keep it):
// presentation forms followed by the cell's marks, a lam-alef ligature in
// the lam's cell and a blank in the alef's. Cells in logical order; joining
// continues across the rows of the paragraph.
std::vector<std::u32string> shapeArabic(std::span<const BidiParagraphCell> cells);

std::optional<char32_t> bidiMirror(char32_t scalar);
std::optional<char32_t> boxMirror(char32_t scalar);
// The mirror of a cell's text, Bidi_Mirroring_Glyph first and then, with box
// mirroring on, the box-drawing mirror; empty when it has none.
std::u32string mirroredText(const std::u32string& text, bool boxMirroring);

}  // namespace tervix::render
