// Selection: word, row and bracket modes over wide and wrapped text,
// extension, following in-place scrolls, and clearing when its cells change.
#include <gtest/gtest.h>

#include <mutex>

#include "tervix/core/terminal/selection_service.h"
#include "tervix/core/tests/terminal_fixture.h"

namespace tervix {
namespace {

using testing_support::RecordingDelegate;
using testing_support::sized;
using testing_support::TerminalFixture;

// The count runs for the life of the host, so a test that sets up a selection first saves the
// value and checks the difference.
class CountingDelegate : public RecordingDelegate {
  public:
    int selectionChanges = 0;
    void selectionChanged(Terminal&) override { ++selectionChanges; }
};

// Holds the terminal lock from the end of its constructor to its destructor, so a test can feed,
// read the buffer and call the selection in any order without locking. The members are built in
// declaration order: the terminal needs the host, and the service needs the terminal.
struct SelectionFixture {
    std::shared_ptr<CountingDelegate> host = std::make_shared<CountingDelegate>();
    std::unique_ptr<Terminal> terminal;
    std::unique_ptr<SelectionService> selection;

    explicit SelectionFixture(const TerminalOptions& options = sized(20, 5),
                              bool exclusiveEnd = true)
        : terminal(std::make_unique<Terminal>(host, options)),
          selection(std::make_unique<SelectionService>(*terminal, exclusiveEnd)) {
        terminal->terminalLock().lock();
    }
    ~SelectionFixture() {
        // The service goes first, while the terminal it was built on still exists and is still
        // locked. The unlock has to happen in this body because the terminal member is destroyed
        // right after it.
        selection.reset();
        terminal->terminalLock().unlock();
    }
    void feed(const std::string& bytes) { terminal->feed(bytes); }
    // A feed as a host runs it: snapshot, parse, compare.
    void feedPreserving(const std::string& bytes) {
        // The snapshot must be taken before the parse, since afterwards the old cells are gone. It
        // can be empty, and then there is nothing to compare.
        const auto snapshot = selection->contentSnapshot();
        terminal->feed(bytes);
        if (snapshot) selection->clearIfSelectedContentChanged(*snapshot);
    }
    std::string text() { return selection->getSelectedText(); }
};

TEST(SelectionService, WordSelectionByCharacterClass) {
    struct Case {
        const char* name;
        const char* feed;
        Position at;
        const char* text;
        Position start;
        Position end;
    };
    // Ends are exclusive, so end minus start is the width in cells: "foo.bar_baz-1" is 13 cells
    // from column 2, giving 15. Each wide character takes two cells, so the two in "a 中文 b" span
    // columns 2 to 5 and end at 6. Never-written cells form a run of their own up to the last
    // column and copy as empty text.
    const Case cases[] = {
        {"token with . _ -", "x foo.bar_baz-1 y", {4, 0}, "foo.bar_baz-1", {2, 0}, {15, 0}},
        {"a dot does not start a word", "x foo.bar y", {5, 0}, "", {5, 0}, {5, 0}},
        {"right half of a wide character", "a \xe4\xb8\xad\xe6\x96\x87 b", {5, 0},
         "\xe4\xb8\xad\xe6\x96\x87", {2, 0}, {6, 0}},
        {"run of spaces", "a   b", {2, 0}, "   ", {1, 0}, {4, 0}},
        {"never-written cells", "ab", {10, 0}, "", {2, 0}, {20, 0}},
        {"word at the right edge ends at cols", "abcdefghijklmnop qrs", {18, 0}, "qrs",
         {17, 0}, {20, 0}},
        {"wide characters are letters", "a \xe4\xb8\xad\xe6\x96\x87 b", {3, 0},
         "\xe4\xb8\xad\xe6\x96\x87", {2, 0}, {6, 0}},
        {"no crossing into the wrapped row", "aaaaaaaaaaaaaaaaaaaabbb", {19, 0},
         "aaaaaaaaaaaaaaaaaaaa", {0, 0}, {20, 0}},
    };
    for (const auto& c : cases) {
        // A new terminal for each case keeps the text at row 0 and leaves no selection from the
        // case before.
        SelectionFixture f;
        f.feed(c.feed);
        f.selection->selectWordOrExpression(c.at, f.terminal->buffer());
        EXPECT_EQ(f.selection->start(), c.start) << c.name;
        EXPECT_EQ(f.selection->end(), c.end) << c.name;
        EXPECT_EQ(f.text(), c.text) << c.name;
        // The mode is word even where the result is empty, as with the press on the dot.
        EXPECT_EQ(f.selection->selectionMode, SelectionService::SelectionMode::word) << c.name;
    }
}

TEST(SelectionService, BracketSelection) {
    SelectionFixture f;
    // The ")" at column 5 does not close the "(" at column 1, because the "[" from column 3 is
    // still open there. The match is the ")" at column 9, after "]" has closed the inner pair.
    f.feed("f(a[b)c]d) z");
    f.selection->selectWordOrExpression({1, 0}, f.terminal->buffer());
    EXPECT_EQ(f.text(), "(a[b)c]d)");

    // Backwards from a closer, across rows and through the scrollback.
    SelectionFixture g(sized(10, 3, 50));
    g.feed("x (a\r\nb\r\nc\r\nd\r\ne)");
    // Positions count rows from the top of the scrollback, not of the screen. Five lines on three
    // rows push two off, so yBase() is 2 and "e)" lies on row 4.
    const int closerRow = g.terminal->buffer().yBase() + 2;
    g.selection->selectWordOrExpression({1, closerRow}, g.terminal->buffer());
    // The start is the opener even though the press was on the closer, so the range runs forward
    // and the text reads in order.
    EXPECT_EQ(g.selection->start(), (Position{2, 0}));
    EXPECT_EQ(g.text(), "(a\nb\nc\nd\ne)");

    // An opener without its closer collapses at the opener.
    SelectionFixture h(sized(10, 2, 0));
    h.feed("(a\r\nb");
    h.selection->selectWordOrExpression({0, 0}, h.terminal->buffer());
    // Start and end are both (0, 0) here: the service stays usable but has no range to copy.
    EXPECT_FALSE(h.selection->hasSelectionRange());
    EXPECT_EQ(h.selection->end(), (Position{0, 0}));
}

TEST(SelectionService, RowSelectionAndColumnsWithInclusiveEnds) {
    SelectionFixture f(sized(10, 5), /*exclusiveEnd=*/false);
    f.feed("abcdefghij\r\nxy");
    f.selection->select(0);
    // With inclusive ends a whole row of 10 columns ends at column 9, not 10.
    EXPECT_EQ(f.selection->end(), (Position{9, 0}));
    // The column range is half-open, so an end on the last column gets one added: 9 becomes 10 and
    // the whole row is covered.
    EXPECT_EQ(f.selection->selectedColumnsRange(0, 10), (std::pair{0, 10}));
    EXPECT_EQ(f.text(), "abcdefghi");  // the text stops before the last cell
    // The selection is still in row mode, so the column 3 passed in is ignored and the end goes to
    // the last column of row 1.
    f.selection->shiftExtend(Position{3, 1});
    EXPECT_EQ(f.selection->start(), (Position{0, 0}));
    EXPECT_EQ(f.selection->end(), (Position{9, 1}));

    // A reversed single-row range takes no last-column addition.
    f.selection->setSelection({9, 2}, {2, 2});
    EXPECT_EQ(f.selection->selectedColumnsRange(2, 10), (std::pair{2, 9}));
    // Row 3 lies outside the selection, which gives no range rather than an empty one.
    EXPECT_EQ(f.selection->selectedColumnsRange(3, 10), std::nullopt);
}

TEST(SelectionService, ShiftExtendBeforeAForwardSelectionAnchorsTheOldEnd) {
    SelectionFixture f;
    f.feed("0123456789");
    f.selection->setSelection({4, 0}, {6, 0});
    // Column 1 lies before the selection, so the far end, 6, becomes the fixed point and the range
    // is stored reversed, from 6 to 1. Copying puts it in order again and takes columns 1 to 5.
    f.selection->shiftExtend(Position{1, 0});
    EXPECT_EQ(f.selection->start(), (Position{6, 0}));
    EXPECT_EQ(f.selection->end(), (Position{1, 0}));
    EXPECT_EQ(f.text(), "12345");
}

TEST(SelectionService, NotificationsAndTheActiveCount) {
    SelectionFixture f;
    EXPECT_EQ(f.terminal->activeSelectionCount(), 0);
    f.selection->selectNone();
    // Clearing when nothing is selected does not notify.
    EXPECT_EQ(f.host->selectionChanges, 0);
    f.selection->selectAll();
    f.selection->selectAll();
    EXPECT_EQ(f.host->selectionChanges, 2);  // every building call notifies
    // The second selectAll() notifies again but leaves the count at one, because the service was
    // already counted as active.
    EXPECT_EQ(f.terminal->activeSelectionCount(), 1);
    f.selection->pivot = Position{1, 1};
    f.selection->selectNone();
    EXPECT_EQ(f.terminal->activeSelectionCount(), 0);
    EXPECT_FALSE(f.selection->pivot);
    f.selection->pivot = Position{1, 1};
    f.selection->setActive(false);  // already inactive: still drops the pivot
    EXPECT_FALSE(f.selection->pivot);
    // Two calls to selectAll() and the one selectNone() that had something to clear make three.
    // Dropping a pivot while inactive adds nothing.
    EXPECT_EQ(f.host->selectionChanges, 3);
}

TEST(SelectionService, FollowsInPlaceScrollsOfItsRegion) {
    SelectionFixture f(sized(10, 6, 0));
    f.feed("r0\r\nr1\r\nr2\r\nr3\r\nr4\r\nr5\x1b[2;5r");  // region rows 1-4
    // With no scrollback the buffer's rows are the screen's rows, so row 3 holds "r3", inside the
    // region.
    f.selection->setSelection({0, 3}, {2, 3});
    const int before = f.host->selectionChanges;
    f.feed("\x1b[5;1H\n");  // line feed at the region's bottom: up one
    EXPECT_TRUE(f.selection->active());
    EXPECT_EQ(f.selection->start(), (Position{0, 2}));
    EXPECT_EQ(f.text(), "r3");
    EXPECT_EQ(f.host->selectionChanges, before + 1);

    // The cursor goes to the region's first row, where a reverse index scrolls instead of moving
    // up. "r3" returns from row 2 to row 3.
    f.feed("\x1b[2;1H\x1bM");  // reverse index at the top: down one
    EXPECT_EQ(f.text(), "r3");
    EXPECT_EQ(f.selection->start().row, 3);

    // Outside the region: untouched and not notified.
    f.selection->setSelection({0, 5}, {2, 5});
    const int outside = f.host->selectionChanges;
    f.feed("\x1b[5;1H\n");
    EXPECT_EQ(f.selection->start().row, 5);
    EXPECT_EQ(f.host->selectionChanges, outside);

    // Straddling the region's top: cleared.
    f.selection->setSelection({0, 0}, {2, 2});
    f.feed("\x1b[5;1H\n");
    EXPECT_FALSE(f.selection->active());
}

TEST(SelectionService, ClearsExactlyWhenItsCellsChange) {
    SelectionFixture f(sized(10, 4, 0));
    f.feed("hello\r\nworld");
    // Covers "ell", columns 1 to 3, with 4 as the exclusive end. The writes below address columns
    // from 1, so "5H" hits column 4, just outside, and "3H" hits column 2, inside.
    f.selection->setSelection({1, 0}, {4, 0});
    f.feedPreserving("\x1b[2;1Hxx");  // another row
    EXPECT_TRUE(f.selection->active());
    f.feedPreserving("\x1b[1;5Hy");  // the cell right of the selection
    EXPECT_TRUE(f.selection->active());
    f.feedPreserving("\x1b[1;3HL");  // a selected cell
    EXPECT_FALSE(f.selection->active());

    f.selection->setSelection({0, 1}, {3, 1});
    f.feedPreserving("\x1b[?1049h");  // another buffer
    EXPECT_FALSE(f.selection->active());
}

TEST(SelectionService, PointerSelectionWidensToWholeCharacters) {
    SelectionFixture f;
    f.feed("a\xe4\xb8\xad" "b foo.bar");
    // A press on the right half of 中 covers both halves.
    f.selection->updatePointerSelection({2, 0}, true, 0);
    EXPECT_EQ(f.selection->start(), (Position{1, 0}));
    EXPECT_EQ(f.selection->end(), (Position{3, 0}));
    f.selection->updatePointerSelection({3, 0}, false, 0);
    EXPECT_EQ(f.text(), "\xe4\xb8\xad" "b");
    // A drag back before the anchor keeps the anchor cell.
    f.selection->updatePointerSelection({0, 0}, false, 0);
    // The range grows to the left from the whole anchor character, so it covers columns 0 to 2 and
    // drops the "b" of the previous drag.
    EXPECT_EQ(f.text(), "a\xe4\xb8\xad");
    // A word-mode press on a dot selects that one cell.
    f.selection->updatePointerSelection({8, 0}, true, 1);
    EXPECT_EQ(f.text(), ".");
    // The last argument picks the unit: 0 selects by character, 1 by word and 2 by row.
    f.selection->updatePointerSelection({2, 0}, true, 2);
    EXPECT_EQ(f.selection->selectionMode, SelectionService::SelectionMode::row);
}

TEST(SelectionService, WordUnderAPosition) {
    SelectionFixture f;
    f.feed("say foo.bar_baz now");
    const auto word = f.selection->word({5, 0}, f.terminal->buffer());
    ASSERT_TRUE(word);
    EXPECT_EQ(word->first, "foo.bar_baz");
    EXPECT_EQ(word->second, (Position{4, 0}));
    // A blank gives no word here, unlike selectWordOrExpression(), which selects the run of
    // spaces. Column 20 is one past the last column and gives nothing either.
    EXPECT_FALSE(f.selection->word({3, 0}, f.terminal->buffer()));
    EXPECT_FALSE(f.selection->word({20, 0}, f.terminal->buffer()));
}

TEST(SelectionService, ASelectionInTheScrollbackFollowsAFullRing) {
    // The ring holds 10 + 4 lines; once full, every scrolled line moves the
    // rows up by one. The pivot left at (0, 0) leaves; the selection stays.
    TerminalFixture f(sized(10, 4, 10));
    for (int i = 0; i < 20; ++i)
        f.feed("l" + std::to_string(i) + "\r\n");
    Terminal& t = f.t();
    SelectionService selection(t, true);
    {
        // The scope releases the lock before the next feed.
        std::lock_guard lock(t.terminalLock());
        ASSERT_TRUE(t.buffer().lines().isFull());
        // Of the 21 lines, 14 remain: "l7" to "l19" and the empty cursor line. Row 5 is therefore
        // "l12", and two more line feeds carry it to row 3.
        selection.setSelection({0, 5}, {2, 5});
    }
    f.feed("x\r\ny\r\n");
    std::lock_guard lock(t.terminalLock());
    ASSERT_TRUE(selection.active());
    EXPECT_EQ(selection.start(), (Position{0, 3}));
    // Every line from "l10" to "l19" starts with "l1", so it is the row check above that pins the
    // distance moved.
    EXPECT_EQ(selection.getSelectedText(), "l1");
    EXPECT_FALSE(selection.pivot);
}

TEST(SelectionService, StreamingOutputMovesItOnceALineAndNotifiesOnceAFeed) {
    SelectionFixture f(sized(10, 4, 10));
    for (int i = 0; i < 20; ++i)
        f.feed("l" + std::to_string(i) + "\r\n");
    ASSERT_TRUE(f.terminal->buffer().lines().isFull());
    f.selection->setSelection({0, 5}, {2, 5});
    const std::string selected = f.text();
    const int before = f.host->selectionChanges;

    // Three line feeds on a full ring move the selection from row 5 to row 2. The comparison after
    // the parse must see the same cells at the new row and leave it alone.
    f.feedPreserving("a\r\nb\r\nc\r\n");
    ASSERT_TRUE(f.selection->active());
    EXPECT_EQ(f.selection->start(), (Position{0, 2}));
    EXPECT_EQ(f.text(), selected);
    EXPECT_EQ(f.host->selectionChanges, before + 1);

    // Its line leaves the ring: the selection goes with it.
    f.feedPreserving("d\r\ne\r\nf\r\n");
    EXPECT_FALSE(f.selection->active());
}

}  // namespace
}  // namespace tervix
