// The view's find-in-scrollback commands: the next or previous match
// becomes the selection and, when asked, is scrolled into view; a summary
// tells which match is current out of how many. A host can drive them
// without the find bar.
//
// Main thread. Each command holds the terminal lock only for the search and
// the selection change, and scrolls after releasing it, because the host's
// scrollTo takes the lock itself.
#pragma once

#include <optional>
#include <string>

#include "tervix/core/search/search_engine.h"

namespace tervix {

class SearchService;
class SelectionService;
class Terminal;

// What the commands need of the view.
class SearchCommandsHost {
  public:
    virtual ~SearchCommandsHost() = default;
    // Each is null until the view has set its terminal up.
    virtual Terminal* searchTerminal() = 0;
    virtual SearchService* searchService() = 0;
    virtual SelectionService* selectionService() = 0;
    // Moves the viewport top to a buffer row; takes the terminal lock.
    virtual void scrollTo(int row, bool notifyAccessibility) = 0;
    // A command changed the selection (or cleared it): time to redraw.
    virtual void searchSelectionChanged() {}
};

struct SearchMatchSummary {
    int index = 0;  // 1-based; 0 when no match is current
    int total = 0;
    friend bool operator==(const SearchMatchSummary&, const SearchMatchSummary&) = default;
};

class ViewSearchCommands {
  public:
    explicit ViewSearchCommands(SearchCommandsHost& host) : host_(host) {}

    // Whether a match was found.
    bool findNext(const std::string& term, const SearchOptions& options, bool scrollToResult);
    bool findPrevious(const std::string& term, const SearchOptions& options, bool scrollToResult);
    // Forgets the term and clears the selection.
    void clearSearch();
    SearchMatchSummary searchMatchSummary(const std::string& term, const SearchOptions& options,
                                          int limit);
    // The selected text, empty while nothing is selected; takes the
    // terminal lock.
    std::string selectedText();

    // The selection in reading order, none while it is not active; the
    // caller holds the terminal lock.
    static std::optional<SearchSelection> currentSearchSelection(SelectionService& selection);
    // The cell after a match: `size` cells on from its start, in rows of
    // `width` cells.
    static Position matchEnd(const SearchResult& match, int width);

  private:
    bool find(const std::string& term, const SearchOptions& options, bool scrollToResult,
              bool forward);
    void scrollToReveal(int row);

    SearchCommandsHost& host_;
};

}  // namespace tervix
