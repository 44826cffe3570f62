// One view's find-in-terminal: the next match, the previous match, or all
// matches up to a limit, with the continuity between successive calls (the
// term searched last and where its match was).
//
// Lock: used only with the terminal's lock held, on the thread holding it.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tervix/core/search/search_engine.h"
#include "tervix/core/search/search_line_cache.h"

namespace tervix {

struct SearchState {
    // The term of the previous next or previous search.
    std::optional<std::string> cachedSearchTerm;
    std::optional<SearchOptions> lastSearchOptions;
};

class SearchService {
  public:
    explicit SearchService(SearchTarget& target, SearchLineCache::Clock clock = {});

    // Relative to lastSelection, wrapping around the buffer. A hit becomes
    // lastSelection; an empty term forgets the term, options and selection.
    std::optional<SearchResult> findNext(const std::string& term,
                                         const std::optional<SearchOptions>& options);
    std::optional<SearchResult> findPrevious(const std::string& term,
                                             const std::optional<SearchOptions>& options);
    // From the top of the buffer, in order, at most `limit`; no wrapping,
    // and the service's state stays as it is.
    std::vector<SearchResult> findAll(const std::string& term,
                                      const std::optional<SearchOptions>& options, int limit);

    // Output arrived or the terminal was resized: the row texts, the result
    // and the selection go; the term and options stay.
    void invalidate();
    // invalidate(), and the term and options go too.
    void reset();

    const SearchState& state() const { return state_; }
    const SearchLineCache& lineCache() const { return *lineCache_; }
    // Callers that search from what the user selected write it here first.
    std::optional<SearchSelection> lastSelection;
    std::optional<SearchResult> lastResult;

  private:
    std::optional<SearchResult> search(const std::string& term,
                                       const std::optional<SearchOptions>& options,
                                       bool forward);
    // The cell `count` cells after a position, reading the buffer row by row.
    Position advance(Position from, int count) const;

    SearchTarget& target_;
    SearchState state_;
    std::shared_ptr<SearchLineCache> lineCache_;
    SearchEngine engine_;
};

}  // namespace tervix
