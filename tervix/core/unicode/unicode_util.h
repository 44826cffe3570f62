// Code-point classification shared by the print path and the renderers:
// range-table search, and whether a lone emoji is drawn as text.
#pragma once

#include <cstdint>
#include <span>

namespace tervix {

struct UnicodeUtil {
    // An inclusive code-point range; tables are sorted and do not overlap.
    struct LH {
        std::uint32_t lo;
        std::uint32_t hi;
    };

    // 1 when rune lies in one of the entries 0 ... max of the table, else 0.
    // The table must not be empty and max must index it.
    static int bisearch(std::uint32_t rune, std::span<const LH> table, std::size_t max);
    // The same over the whole table.
    static bool contains(std::span<const LH> table, std::uint32_t rune) {
        return !table.empty() && bisearch(rune, table, table.size() - 1) == 1;
    }

    // True for a character of one scalar above U+00FF that is an emoji
    // without default emoji presentation (so it is drawn as text).
    static bool prefersTextPresentation(std::span<const std::uint32_t> character);
};

}  // namespace tervix
