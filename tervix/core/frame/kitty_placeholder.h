// Kitty Unicode placeholders: a cell whose text is U+10EEEE followed by up
// to three diacritics shows one cell of a virtual placement's image. Its
// foreground colour names the image, its underline colour the placement,
// and the diacritics the row and column within the placement's grid and
// the image id's high byte. A pure function; any thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "tervix/core/storage/attribute.h"

namespace tervix {

inline constexpr char32_t kittyPlaceholderCharacter = 0x10EEEE;

struct KittyPlaceholderCell {
    int row = 0;
    int col = 0;
    std::uint32_t imageId = 0;
    std::uint32_t placementId = 0;  // 0: any placement of the image
    int placeholderRow = 0;
    int placeholderCol = 0;
    int msb = 0;
    friend bool operator==(const KittyPlaceholderCell&, const KittyPlaceholderCell&) = default;
};

struct KittyPlaceholder {
    // The published row/column diacritics; a diacritic's value is its index.
    static const std::array<std::uint32_t, 297> diacritics;
    // None for a scalar that is not a diacritic.
    static std::optional<int> diacriticValue(std::uint32_t scalar);

    // Callers walk a row left to right, passing the previous decoded cell
    // and its attribute, and nothing at the start of a row and after a cell
    // that did not decode. None when the cell is not a placeholder.
    static std::optional<KittyPlaceholderCell> decode(
        std::span<const std::uint32_t> scalars, const Attribute& attribute, int row, int col,
        const std::optional<KittyPlaceholderCell>& previous, const Attribute* previousAttribute);
};

}  // namespace tervix
