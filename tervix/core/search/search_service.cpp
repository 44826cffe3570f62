/*
 * Keeps the state of an interactive search and passes each request to the engine. findNext() and
 * findPrevious() share search(), which hands the engine the previous term and selection and then
 * replaces them with the new outcome, so repeated calls step from match to match. findAll()
 * instead walks the buffer from its start and leaves that state alone. The engine and this class
 * share one line cache, so invalidate() here also drops the texts the engine reads.
 */
#include "tervix/core/search/search_service.h"

#include <algorithm>

namespace tervix {

// engine_ is built from lineCache_, so lineCache_ has to be declared before it in the class.
SearchService::SearchService(SearchTarget& target, SearchLineCache::Clock clock)
    : target_(target),
      lineCache_(std::make_shared<SearchLineCache>(target, std::move(clock))),
      engine_(target, lineCache_) {}

std::optional<SearchResult> SearchService::findNext(const std::string& term,
                                                    const std::optional<SearchOptions>& options) {
    return search(term, options, true);
}

std::optional<SearchResult> SearchService::findPrevious(
    const std::string& term, const std::optional<SearchOptions>& options) {
    return search(term, options, false);
}

// Treats the buffer as one run of cells. At 80 columns, 5 cells on from column 78 of row 3 is 3 *
// 80 + 78 + 5 = 323, which is column 3 of row 4. The width is held to at least 1 to avoid dividing
// by zero, and the wider type keeps row times width from overflowing.
Position SearchService::advance(Position from, int count) const {
    const long long w = std::max(target_.searchedColumns(), 1);
    const long long linear = static_cast<long long>(from.row) * w + from.col + count;
    return {static_cast<int>(linear % w), static_cast<int>(linear / w)};
}

std::optional<SearchResult> SearchService::search(const std::string& term,
                                                  const std::optional<SearchOptions>& options,
                                                  bool forward) {
    if (term.empty()) {
        lastResult.reset();
        lastSelection.reset();
        state_ = {};
        return std::nullopt;
    }
    state_.lastSearchOptions = options;
    auto result = forward ? engine_.findNextWithSelection(term, options, state_.cachedSearchTerm,
                                                          lastSelection)
                          : engine_.findPreviousWithSelection(term, options,
                                                              state_.cachedSearchTerm,
                                                              lastSelection);
    // Stored only after the engine has run, since the engine needs the earlier term to see whether
    // it changed. It is stored without a match as well.
    state_.cachedSearchTerm = term;
    lastResult = result;
    if (result) {
        const Position start{result->col, result->row};
        // A match that covers no cells gets an empty selection, with start and end equal.
        lastSelection = SearchSelection{start, result->size < 1 ? start
                                                                : advance(start, result->size)};
    } else {
        lastSelection.reset();
    }
    return result;
}

// Matches don't overlap, as each search begins where the last match ended: "aa" in "aaaa" is found
// at columns 0 and 2.
std::vector<SearchResult> SearchService::findAll(const std::string& term,
                                                 const std::optional<SearchOptions>& options,
                                                 int limit) {
    std::vector<SearchResult> results;
    if (term.empty() || limit <= 0) return results;
    auto match = engine_.find(term, 0, 0, options);
    while (match && static_cast<int>(results.size()) < limit) {
        results.push_back(*match);
        // Moves at least one cell, so an empty match can't hold the search in place.
        const Position next = advance({match->col, match->row}, std::max(match->size, 1));
        auto following = engine_.find(term, next.row, next.col, options);
        // Getting the same start again means no progress, and without this stop the list would
        // fill with copies up to the limit.
        if (following && following->row == match->row && following->col == match->col) break;
        match = std::move(following);
    }
    return results;
}

// The last result and selection are buffer positions, so they go with the cached texts. The term
// and options in state_ stay, and reset() clears those too.
void SearchService::invalidate() {
    lineCache_->invalidate();
    lastResult.reset();
    lastSelection.reset();
}

void SearchService::reset() {
    invalidate();
    state_ = {};
}

}  // namespace tervix
