// What is copied, searched and matched as a link is what the screen shows:
// the alternate screen keeps its lines' cells past a narrower width (they
// come back when it widens again), and none of them may leak into a copy,
// a find or a link.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "tervix/core/search/search_service.h"
#include "tervix/core/terminal/selection_service.h"
#include "tervix/core/tests/terminal_fixture.h"

namespace tervix {
namespace {

using testing_support::sized;
using testing_support::TerminalFixture;

// A full-screen program drew 20 columns, the pane narrowed to 10 and the
// program drew again: each row shows its first 10 columns, and the cells it
// drew before, past them, are hidden. Row 0 ends in never-written cells.
struct NarrowedAlternateScreen {
    TerminalFixture fixture{sized(20, 3)};

    NarrowedAlternateScreen() {
        fixture.feed("\x1b[?1049h\x1b[H");
        fixture.feed("cd ./src\x1b[1;11HHIDDEN/zz\r\n");
        fixture.feed("abcdefghijneedle\r\n");
        fixture.feed("xyz.......tail");
        fixture.t().resize(10, 3);
        fixture.feed("\x1b[H\x1b[2;1Habcdefghij\x1b[3;1Hxyz\x1b[K");
    }

    template <typename Body>
    auto locked(Body&& body) {
        return fixture.t().terminalLock().withLock(std::forward<Body>(body));
    }
};

// The text of a selection from `start` to `end`, or of Select All without them.
std::string selected(NarrowedAlternateScreen& s, std::optional<std::pair<Position, Position>> range = {}) {
    SelectionService selection(s.fixture.t(), false);
    return s.locked([&] {
        if (range)
            selection.setSelection(range->first, range->second);
        else
            selection.selectAll();
        return selection.getSelectedText();
    });
}

std::string found(NarrowedAlternateScreen& s, const std::string& term) {
    SearchService search(s.fixture.t());
    return s.locked([&] {
        std::string out;
        for (const SearchResult& r : search.findAll(term, SearchOptions{}, 10))
            out += "(" + std::to_string(r.col) + "," + std::to_string(r.row) + ")";
        return out;
    });
}

std::string linked(NarrowedAlternateScreen& s, int col, int row) {
    return s.locked([&] {
        const auto match = s.fixture.t().implicitLinkMatch({col, row}, s.fixture.t().buffer());
        if (!match) return std::string("none");
        return "[" + match->text + "] " + std::to_string(match->range.lowerBound) + "-" +
               std::to_string(match->range.upperBound);
    });
}

TEST(ShownText, ANarrowedAlternateScreenGivesOnlyWhatItShows) {
    struct Case {
        const char* name;
        std::function<std::string(NarrowedAlternateScreen&)> read;
        const char* expected;
    };
    const Case cases[] = {
        {"select all", [](auto& s) { return selected(s); }, "cd ./src\nabcdefghij\nxyz"},
        {"a selection over the rows",
         [](auto& s) { return selected(s, {{{3, 0}, {2, 2}}}); }, "./src\nabcdefghij\nxy"},
        {"the rows' texts",
         [](auto& s) {
             return s.locked([&] {
                 const auto bytes =
                     s.fixture.t().getBufferAsData(Terminal::BufferKind::alt, TextEncoding::utf8);
                 return std::string(bytes.begin(), bytes.end());
             });
         },
         "cd ./src\nabcdefghij\nxyz\n"},
        {"find a hidden word", [](auto& s) { return found(s, "needle"); }, ""},
        {"find across the edge", [](auto& s) { return found(s, "jneed"); }, ""},
        {"find past the end of a row's text", [](auto& s) { return found(s, "src "); }, ""},
        {"find a shown word", [](auto& s) { return found(s, "xyz"); }, "(0,2)"},
        {"a link ends where the row's text ends", [](auto& s) { return linked(s, 5, 0); },
         "[./src] 3-8"},
        {"no link on the blank after it", [](auto& s) { return linked(s, 9, 0); }, "none"},
    };
    for (const Case& c : cases) {
        NarrowedAlternateScreen s;
        EXPECT_EQ(c.read(s), c.expected) << c.name;
    }
    // Widened again, the hidden cells show and are read once more.
    NarrowedAlternateScreen s;
    s.fixture.t().resize(20, 3);
    EXPECT_EQ(s.locked([&] { return s.fixture.t().getText({0, 0}, {20, 0}); }), "cd ./src  HIDDEN/zz");
}

}  // namespace
}  // namespace tervix
