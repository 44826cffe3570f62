/*
 * Runs searches over the terminal's buffer and shows the outcome as the selection. Both directions
 * go through one routine that, under the terminal lock, hands the current selection to the search
 * service, asks it for a match and selects or deselects; the host is then told and the viewport
 * moved with the lock released. Clearing and summarising also fetch the terminal and services from
 * the host on each call, so a view that is not set up yet yields an empty result.
 */
#include "tervix/view/find/view_search_commands.h"

#include <algorithm>

#include "tervix/core/diagnostics/profiling_counters.h"
#include "tervix/core/terminal/selection_service.h"
#include "tervix/core/search/search_service.h"
#include "tervix/core/terminal/terminal.h"

namespace tervix {

bool ViewSearchCommands::findNext(const std::string& term, const SearchOptions& options,
                                  bool scrollToResult) {
    ProfilingLockCallers::recordIfMainThread("findNext(_:options:scrollToResult:)");
    return find(term, options, scrollToResult, true);
}

bool ViewSearchCommands::findPrevious(const std::string& term, const SearchOptions& options,
                                      bool scrollToResult) {
    ProfilingLockCallers::recordIfMainThread("findPrevious(_:options:scrollToResult:)");
    return find(term, options, scrollToResult, false);
}

bool ViewSearchCommands::find(const std::string& term, const SearchOptions& options,
                              bool scrollToResult, bool forward) {
    Terminal* terminal = host_.searchTerminal();
    if (!terminal) return false;
    std::optional<SearchResult> match;
    terminal->terminalLock().withLock([&] {
        SearchService* search = host_.searchService();
        SelectionService* selection = host_.selectionService();
        // Leaving here ends only the lambda: match stays empty, the host is still notified and the
        // search reports failure.
        if (!search || !selection) return;
        // Taken before the search because a match found below replaces the selection.
        search->lastSelection = currentSearchSelection(*selection);
        match = forward ? search->findNext(term, options) : search->findPrevious(term, options);
        if (match) {
            const Position start{match->col, match->row};
            selection->setSelection(start, matchEnd(*match, terminal->cols()));
        } else if (selection->active()) {
            selection->selectNone();
        }
    });
    host_.searchSelectionChanged();
    if (match && scrollToResult) scrollToReveal(match->row);
    return match.has_value();
}

std::string ViewSearchCommands::selectedText() {
    Terminal* terminal = host_.searchTerminal();
    SelectionService* selection = host_.selectionService();
    if (!terminal || !selection) return {};
    return terminal->terminalLock().withLock(
        [&] { return selection->active() ? selection->getSelectedText() : std::string(); });
}

Position ViewSearchCommands::matchEnd(const SearchResult& match, int width) {
    width = std::max(1, width);
    // A match of no length gives an empty range at its own start.
    if (match.size <= 0) return {match.col, match.row};
    // Counts cells from the buffer's start, in 64 bits so a large row cannot overflow. With width
    // 80, a match of 4 at column 78 of row 5 gives 400 + 78 + 4 = 482, so it ends at column 2 of
    // row 6.
    const long long linear = static_cast<long long>(match.row) * width + match.col + match.size;
    return {static_cast<int>(linear % width), static_cast<int>(linear / width)};
}

std::optional<SearchSelection> ViewSearchCommands::currentSearchSelection(
    SelectionService& selection) {
    selection.terminal().terminalLock().preconditionLocked();
    if (!selection.active()) return std::nullopt;
    Position start = selection.start();
    Position end = selection.end();
    // A selection dragged backwards has its end before its start.
    if (isBefore(end, start)) std::swap(start, end);
    return SearchSelection{start, end};
}

void ViewSearchCommands::scrollToReveal(int row) {
    Terminal* terminal = host_.searchTerminal();
    if (!terminal) return;
    ProfilingLockCallers::recordIfMainThread("scrollToReveal(row:)");
    const std::optional<int> top = terminal->terminalLock().withLock([&]() -> std::optional<int> {
        const Buffer& buffer = terminal->buffer();
        const int rows = terminal->rows();
        // The alternate buffer is not scrolled here, and a row already on screen moves nothing.
        if (rows <= 0 || terminal->isCurrentBufferAlternate()) return std::nullopt;
        if (row >= buffer.yDisp() && row < buffer.yDisp() + rows) return std::nullopt;
        const int lineCount = buffer.lines().count();
        // Puts the row near the middle, held within the scrollable range. With 24 rows and 1000
        // lines, row 500 gives 488, row 5 gives 0 and row 995 gives 983, cut to 976.
        return std::min(std::max(0, lineCount - rows), std::max(0, row - rows / 2));
    });
    if (top) host_.scrollTo(*top, true);
}

void ViewSearchCommands::clearSearch() {
    ProfilingLockCallers::recordIfMainThread("clearSearch()");
    Terminal* terminal = host_.searchTerminal();
    if (!terminal) return;
    terminal->terminalLock().withLock([&] {
        if (SearchService* search = host_.searchService()) search->reset();
        SelectionService* selection = host_.selectionService();
        if (selection && selection->active()) selection->selectNone();
    });
    host_.searchSelectionChanged();
}

SearchMatchSummary ViewSearchCommands::searchMatchSummary(const std::string& term,
                                                          const SearchOptions& options, int limit) {
    ProfilingLockCallers::recordIfMainThread("searchMatchSummary(_:options:limit:)");
    Terminal* terminal = host_.searchTerminal();
    if (!terminal) return {};
    return terminal->terminalLock().withLock([&]() -> SearchMatchSummary {
        SearchService* search = host_.searchService();
        if (!search) return {};
        const std::vector<SearchResult> all = search->findAll(term, options, limit);
        SearchMatchSummary summary{0, static_cast<int>(all.size())};
        if (const auto& last = search->lastResult) {
            // Compared by start position only. The third entry gives 2 + 1 = 3; when the last
            // result is not in the list, the index stays 0.
            const auto at = std::find_if(all.begin(), all.end(), [&](const SearchResult& r) {
                return r.col == last->col && r.row == last->row;
            });
            if (at != all.end()) summary.index = static_cast<int>(at - all.begin()) + 1;
        }
        return summary;
    });
}

}  // namespace tervix
