// Find-in-terminal over the active buffer, scrollback included, on logical
// lines: rows joined by wrapping are searched as one text and a match is
// reported as cells (start column and row, and a length in cells that may
// run on into the following rows).
//
// Plain search treats canonically equivalent text as equal and, unless it
// is case-sensitive, folds case; regular expressions use ICU's syntax.
//
// Lock: used only with the terminal's lock held (search_line_cache.h).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <unordered_set>

#include "tervix/core/buffer/position.h"
#include "tervix/core/search/search_line_cache.h"
#include "tervix/core/search/search_target.h"

namespace tervix {

struct SearchOptions {
    bool caseSensitive = false;
    bool regex = false;
    bool wholeWord = false;

    friend bool operator==(const SearchOptions&, const SearchOptions&) = default;
};

struct SearchResult {
    // The term for a plain search, the matched text for a regular expression.
    std::string term;
    int col = 0;
    int row = 0;  // buffer row
    // Cells covered, counted across rows of the terminal's width.
    int size = 0;

    friend bool operator==(const SearchResult&, const SearchResult&) = default;
};

struct SearchSelection {
    Position start;
    Position end;  // exclusive

    friend bool operator==(const SearchSelection&, const SearchSelection&) = default;
};

class SearchEngine {
  public:
    SearchEngine(SearchTarget& target, std::shared_ptr<SearchLineCache> lineCache);
    ~SearchEngine();
    SearchEngine(const SearchEngine&) = delete;
    SearchEngine& operator=(const SearchEngine&) = delete;

    // The first match at or after (startCol, startRow), to the last line.
    std::optional<SearchResult> find(const std::string& term, int startRow, int startCol,
                                     const std::optional<SearchOptions>& options);
    // The next match after the previous selection (at it when the term
    // changed), wrapping around the buffer.
    std::optional<SearchResult> findNextWithSelection(
        const std::string& term, const std::optional<SearchOptions>& options,
        const std::optional<std::string>& cachedSearchTerm,
        const std::optional<SearchSelection>& previousSelection);
    std::optional<SearchResult> findPreviousWithSelection(
        const std::string& term, const std::optional<SearchOptions>& options,
        const std::optional<std::string>& cachedSearchTerm,
        const std::optional<SearchSelection>& previousSelection);

    // The space and ASCII punctuation except the underscore.
    static bool isNonWordCharacter(std::u16string_view character);

  private:
    // A column and a buffer row; the column may run past the terminal's
    // width into the following continuation rows.
    struct SearchPosition {
        int col = 0;
        int row = 0;
    };
    class Matcher;

    std::optional<SearchResult> findInLine(const std::string& term, SearchPosition& position,
                                           const std::optional<SearchOptions>& options,
                                           bool isReverseSearch);
    // The forward search from a position, then from column 0 of every
    // following row to the last line.
    std::optional<SearchResult> findForwardFrom(const std::string& term,
                                                SearchPosition position,
                                                const std::optional<SearchOptions>& options);
    int bufferColsToStringOffset(const SearchLineText& line, int cols) const;
    int stringLengthToBufferSize(const SearchLineText& line, int rowIndex, int offset,
                                 bool roundUp) const;
    bool isWholeWord(const SearchLineText& line, int searchIndex, int length) const;
    // Takes the target's buffer and width for the search that begins.
    void readTarget();
    int lastLine() const;
    int width() const { return width_; }

    SearchTarget& target_;
    // The buffer and width of the search running, from readTarget().
    Buffer* buffer_ = nullptr;
    int width_ = 0;
    std::shared_ptr<SearchLineCache> lineCache_;
    std::unique_ptr<Matcher> matcher_;
};

}  // namespace tervix
