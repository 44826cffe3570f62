/*
 * Searches sorted range tables by bisection and uses that to tell emoji that default to text.
 */
#include "tervix/core/unicode/unicode_util.h"

#include <cstdlib>

#include "tervix/core/unicode/unicode_tables.h"

namespace tervix {

int UnicodeUtil::bisearch(std::uint32_t rune, std::span<const LH> table, std::size_t max) {
    // A bad table or max ends the process in release builds too, unlike an assert.
    if (table.empty() || max >= table.size()) std::abort();
    if (rune < table[0].lo || rune > table[max].hi) return 0;
    std::size_t lo = 0;
    std::size_t hi = max;
    while (lo <= hi) {
        const std::size_t mid = (lo + hi) / 2;
        if (table[mid].hi < rune) {
            lo = mid + 1;
        } else if (rune >= table[mid].lo) {
            return 1;
        } else {
            // hi is unsigned, so mid - 1 at 0 would wrap to a huge index.
            if (mid == 0) return 0;
            hi = mid - 1;
        }
    }
    return 0;
}

bool UnicodeUtil::prefersTextPresentation(std::span<const std::uint32_t> character) {
    if (character.size() != 1 || character[0] <= 0xFF) return false;
    return contains(UnicodeWidthData::emoji, character[0]) &&
           !contains(UnicodeWidthData::emojiPresentation, character[0]);
}

}  // namespace tervix
