/*
 * Turns placeholder cells into image coordinates. decode() reads the diacritics, fills in what
 * they leave out from the cell to the left, and takes the image and placement numbers from the two
 * colours. It keeps no state of its own between cells, so inheritance depends on the caller
 * handing back the previous result and attribute.
 */
#include "tervix/core/frame/kitty_placeholder.h"

#include <algorithm>
#include <unordered_map>

namespace tervix {

namespace {

// A true colour packs into 24 bits, so red 1, green 2, blue 3 gives 0x010203, or 66051; a palette
// colour gives its code.
std::uint32_t colorNumber(const Attribute::Color& color) {
    switch (color.kind()) {
        case Attribute::Color::Kind::ansi256:
            return color.code();
        case Attribute::Color::Kind::trueColor:
            return std::uint32_t{color.red()} << 16 | std::uint32_t{color.green()} << 8 |
                   color.blue();
        default:
            return 0;
    }
}

std::uint32_t underlineNumber(const Attribute& attribute) {
    return attribute.underlineColor ? colorNumber(*attribute.underlineColor) : 0;
}

}  // namespace

std::optional<int> KittyPlaceholder::diacriticValue(std::uint32_t scalar) {
    static const std::unordered_map<std::uint32_t, int> index = [] {
        std::unordered_map<std::uint32_t, int> map;
        map.reserve(diacritics.size());
        for (std::size_t i = 0; i < diacritics.size(); ++i)
            map.emplace(diacritics[i], static_cast<int>(i));
        return map;
    }();
    const auto it = index.find(scalar);
    if (it == index.end()) return std::nullopt;
    return it->second;
}

std::optional<KittyPlaceholderCell> KittyPlaceholder::decode(
    std::span<const std::uint32_t> scalars, const Attribute& attribute, int row, int col,
    const std::optional<KittyPlaceholderCell>& previous, const Attribute* previousAttribute) {
    if (scalars.empty() || scalars[0] != kittyPlaceholderCharacter) return std::nullopt;
    int values[3] = {};
    int found = 0;
    // A scalar outside the table is skipped without using up a slot, and diacritics after the
    // third are ignored.
    for (std::size_t i = 1; i < scalars.size() && found < 3; ++i)
        if (const auto value = diacriticValue(scalars[i])) values[found++] = *value;

    // A colour change breaks the run even between neighbours, since the colours name the image and
    // the placement.
    const bool continues = previous && previousAttribute && previous->row == row &&
                           previous->col + 1 == col &&
                           previousAttribute->fg == attribute.fg &&
                           previousAttribute->underlineColor == attribute.underlineColor;
    int placeholderRow = 0, placeholderCol = 0, msb = 0;
    switch (found) {
        // With nothing to continue, row, column and high byte all stay 0.
        case 0:
            if (continues) {
                placeholderRow = previous->placeholderRow;
                placeholderCol = previous->placeholderCol + 1;
                msb = previous->msb;
            }
            break;
        case 1:
            placeholderRow = values[0];
            if (continues && previous->placeholderRow == values[0]) {
                placeholderCol = previous->placeholderCol + 1;
                msb = previous->msb;
            }
            break;
        // The high byte passes on only to the next column: after row 1, column 4, the values 1 and
        // 5 keep it, while 1 and 7 reset it to 0.
        case 2:
            placeholderRow = values[0];
            placeholderCol = values[1];
            if (continues && previous->placeholderRow == values[0] &&
                previous->placeholderCol + 1 == values[1])
                msb = previous->msb;
            break;
        default:
            placeholderRow = values[0];
            placeholderCol = values[1];
            msb = values[2];
    }
    KittyPlaceholderCell cell;
    cell.row = row;
    cell.col = col;
    // The table has 297 entries, so a value can reach 296; the cap at 255 keeps the sum within 32
    // bits. Colour number 42 with high byte 2 gives 33554474.
    cell.imageId = colorNumber(attribute.fg) +
                   static_cast<std::uint32_t>(std::min(msb, 255)) * 16'777'216u;
    cell.placementId = underlineNumber(attribute);
    cell.placeholderRow = placeholderRow;
    cell.placeholderCol = placeholderCol;
    cell.msb = msb;
    return cell;
}

}  // namespace tervix
