// The searchable text of the active buffer's logical lines (rows joined by
// wrapping), built on demand and kept per logical line under its first row.
//
// The cache trusts its entries until it is invalidated (the owner does so
// whenever output arrives or the terminal is resized), until it is found
// 15 seconds old on a monotonic clock, or until the buffer's line count
// differs from the array's length at the next search.
//
// Lock: used only with the terminal's lock held, on the thread holding it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tervix/core/search/search_target.h"

namespace tervix {

// One logical line as UTF-16 text. A character is an extended grapheme
// cluster of one cell's text (a blank cell reads as a space); every
// character remembers the cell it came from.
struct SearchLineText {
    struct CharacterCell {
        int col = 0;
        int width = 1;  // 2 for a wide character
    };

    std::u16string lineAsString;
    // UTF-16 index where each character starts, then the text's length.
    std::vector<std::int32_t> characterStarts{0};
    // The character offset at which each row of the logical line begins.
    std::vector<int> lineOffsets{0};
    std::vector<CharacterCell> cells;  // one per character

    int characterCount() const { return static_cast<int>(cells.size()); }
    // The text with every character canonically decomposed, and with case
    // folded too when caseFolded; made on first use and kept.
    struct Normalized {
        std::u16string text;
        std::vector<std::int32_t> characterStarts;  // as above, into `text`
    };
    const Normalized& normalized(bool caseFolded) const;

  private:
    mutable std::optional<Normalized> decomposed_;
    mutable std::optional<Normalized> folded_;
};

class SearchLineCache {
  public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    static constexpr std::chrono::seconds maximumAge{15};

    // The clock defaults to the steady clock; tests pass a fake one.
    explicit SearchLineCache(SearchTarget& target, Clock clock = {});

    // Keeps the array when it is younger than maximumAge and as long as the
    // buffer's line count, else starts an empty one; either way the age
    // counts from now.
    void initLinesCache();
    // Drops every entry; the next search rebuilds them.
    void invalidate();
    bool hasLinesCache() const { return linesCache_.has_value(); }

    // The logical line beginning at a buffer row, from the cache or built
    // (with trailing blanks trimmed) and stored.
    const SearchLineText& lineAt(int row);
    // The text of the logical line that begins at a row; a row outside the
    // buffer gives an empty text.
    SearchLineText translateBufferLineToStringWithWrap(int lineIndex, bool trimRight);
    // Ignored for a negative row, without an array or past its end.
    void setLineInCache(int row, SearchLineText entry);

    // How many logical lines were built since the cache was made.
    std::uint64_t builtLineCount() const { return builtLineCount_; }

  private:
    SearchTarget& target_;
    Clock clock_;
    std::optional<std::vector<std::optional<SearchLineText>>> linesCache_;
    std::optional<std::chrono::steady_clock::time_point> lastAccess_;
    SearchLineText scratch_;
    std::uint64_t builtLineCount_ = 0;
};

}  // namespace tervix
