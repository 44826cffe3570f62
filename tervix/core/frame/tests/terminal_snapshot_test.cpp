/*
 * Checks how a snapshot is brought up to date from a live terminal and how much work each refresh
 * does. A test feeds escape sequences or changes the view state, refreshes under the terminal
 * lock, then compares row marks taken before and after. Line copies, row revisions and row objects
 * are tracked separately, because a change of appearance must redraw rows without copying them
 * again. Further tests cover the cursor, the colours, right-to-left layouts that may be completed
 * after the refresh, and the fallback font for the caret.
 */
#include "tervix/core/frame/terminal_snapshot.h"

#include <gtest/gtest.h>

#include "tervix/core/frame/tests/frame_test_support.h"

namespace tervix {
namespace {

using testing_support::sized;
using testing_support::TerminalFixture;
using testing_support::TestFont;
using testing_support::viewStateFor;

// What a refresh did to each row: its line copy's generation (raised by
// every copy) and its revision.
struct RowMarks {
    std::vector<std::uint64_t> copies;
    std::vector<std::uint64_t> revisions;
    // These pointers are kept only to compare identity. The snapshot owns the rows, so they are
    // not to be followed after a later refresh.
    std::vector<const TerminalSnapshot::Row*> objects;
};

// Takes plain values, not references, so that marks from before a refresh stay unchanged while the
// snapshot is updated in place.
RowMarks marks(const TerminalSnapshot& snapshot) {
    RowMarks m;
    for (const auto& row : snapshot.rows) {
        m.copies.push_back(row->line->generation());
        m.revisions.push_back(row->revision);
        m.objects.push_back(row.get());
    }
    return m;
}

// Cells never written can come out as NUL characters. They are turned into spaces so that the
// expected text can be written as a plain literal.
std::string rowText(const TerminalSnapshot::Row& row) {
    std::string text = row.line->translateToString(true);
    for (char& c : text)
        if (c == '\0') c = ' ';
    return text;
}

// Joins a terminal with a snapshot and the view state passed to each refresh. Tests change the
// state between refreshes to imitate a change in the view, and the state starts with the same size
// as the terminal.
struct SnapshotFixture : TerminalFixture {
    TerminalSnapshot snapshot;
    FrameViewState state;
    // Not owned. It stays null unless a test points it at a service, which then has to live
    // through every later refresh.
    const SelectionService* selection = nullptr;

    explicit SnapshotFixture(const TerminalOptions& options = sized(10, 4),
                             std::shared_ptr<TerminalBidi> bidi = nullptr)
        : TerminalFixture(options), snapshot(std::move(bidi)) {
        state = viewStateFor(options.cols, options.rows);
    }

    // Holds the terminal lock for the whole refresh, so rows, cursor and colours come from one
    // moment. With defer set, bidi paragraphs that are still pending are left for
    // completePendingBidi.
    RefreshResult refresh(bool defer = false) {
        return t().terminalLock().withLock([&] {
            return snapshot.refresh(t(), state, SnapshotSelectionState(selection), defer);
        });
    }
};

TEST(TerminalSnapshot, UnchangedRefreshCopiesNoRowAndRaisesNoRevision) {
    SnapshotFixture f;
    f.feed("one\r\ntwo\r\nthree");
    ASSERT_EQ(f.refresh(), RefreshResult::refreshed);
    EXPECT_TRUE(f.snapshot.appearanceChanged);  // no previous style
    const RowMarks before = marks(f.snapshot);
    ASSERT_EQ(before.objects.size(), 4u);

    ASSERT_EQ(f.refresh(), RefreshResult::refreshed);
    EXPECT_FALSE(f.snapshot.appearanceChanged);
    const RowMarks after = marks(f.snapshot);
    // Every copy raises the generation, so equal numbers prove that no line was copied, which
    // equal text alone would not show.
    EXPECT_EQ(after.copies, before.copies);
    EXPECT_EQ(after.revisions, before.revisions);
    EXPECT_EQ(after.objects, before.objects);
    EXPECT_EQ(rowText(*f.snapshot.rows[2]), "three");
}

TEST(TerminalSnapshot, OneChangedRowCopiesOnlyThatRow) {
    SnapshotFixture f;
    f.feed("one\r\ntwo\r\nthree");
    f.refresh();
    const RowMarks before = marks(f.snapshot);

    // The cursor also leaves row 2 for row 1 here. Row 2 must still keep its marks, because the
    // cursor is recorded apart from the rows and its movement does not make a row dirty.
    f.feed("\x1b[2;1HTWO");
    f.refresh();
    const RowMarks after = marks(f.snapshot);
    for (std::size_t i = 0; i < after.copies.size(); ++i) {
        const bool changed = i == 1;
        EXPECT_EQ(after.copies[i] != before.copies[i], changed) << "row " << i;
        EXPECT_EQ(after.revisions[i] != before.revisions[i], changed) << "row " << i;
    }
    EXPECT_EQ(rowText(*f.snapshot.rows[1]), "TWO");
}

TEST(TerminalSnapshot, ViewportScrollReusesEveryRowButCopiesAll) {
    SnapshotFixture f(sized(10, 4, 50));
    for (int i = 0; i < 12; ++i) f.feed("line " + std::to_string(i) + "\r\n");
    f.refresh();
    const RowMarks before = marks(f.snapshot);
    const int firstRow = f.snapshot.firstRow;

    f.t().scrollViewport(-1, false);
    f.refresh();
    const RowMarks after = marks(f.snapshot);
    EXPECT_EQ(f.snapshot.firstRow, firstRow - 1);
    // The row objects stay in their places and are filled with other lines. Identity alone
    // therefore does not tell that a row is unchanged; the revision does.
    EXPECT_EQ(after.objects, before.objects);
    for (std::size_t i = 0; i < after.copies.size(); ++i) {
        EXPECT_NE(after.copies[i], before.copies[i]) << "row " << i;
        EXPECT_NE(after.revisions[i], before.revisions[i]) << "row " << i;
    }
    EXPECT_EQ(rowText(*f.snapshot.rows[0]), "line 8");
}

TEST(TerminalSnapshot, RefreshUnderSynchronizedUpdateIsSkippedAndKeepsTheFrame) {
    SnapshotFixture f;
    f.feed("before");
    f.refresh();
    const auto context = f.snapshot.renderContext;
    // This is a copy of the cursor, so the comparison after the skipped refresh is not made
    // against the same object.
    const auto cursor = f.snapshot.cursor;
    // Mode 2026 opens a synchronized update. The terminal still takes in the text, but the
    // snapshot must not show a half-finished frame, so rows, cursor and context all stay as they
    // were.
    f.feed("\x1b[?2026h\r\nafter");
    EXPECT_EQ(f.refresh(), RefreshResult::skipped);
    EXPECT_EQ(rowText(*f.snapshot.rows[0]), "before");
    EXPECT_EQ(rowText(*f.snapshot.rows[1]), "");
    ASSERT_TRUE(f.snapshot.cursor);
    EXPECT_EQ(f.snapshot.cursor->absoluteRow, cursor->absoluteRow);
    EXPECT_EQ(f.snapshot.renderContext->identity, context->identity);

    // Ending the update makes the held-back text visible with the next refresh; nothing has to be
    // fed again.
    f.feed("\x1b[?2026l");
    EXPECT_EQ(f.refresh(), RefreshResult::refreshed);
    EXPECT_EQ(rowText(*f.snapshot.rows[1]), "after");
}

TEST(TerminalSnapshot, RowsReturnFromThePoolMostRecentFirst) {
    SnapshotFixture f(sized(10, 5, 0));
    f.feed("a\r\nb\r\nc\r\nd\r\ne");
    f.refresh();
    const RowMarks full = marks(f.snapshot);
    Buffer& buffer = f.t().buffer();

    // Fewer lines below the viewport than screen rows.
    buffer.setYDisp(3);
    f.refresh();
    // From offset 3 only the lines d and e remain of five, so two rows are in use and the other
    // three wait in the pool.
    ASSERT_EQ(f.snapshot.rows.size(), 2u);
    EXPECT_EQ(f.snapshot.rowPool.size(), 3u);
    EXPECT_EQ(rowText(*f.snapshot.rows[0]), "d");

    buffer.setYDisp(0);
    f.refresh();
    const RowMarks back = marks(f.snapshot);
    // Equal object lists show more than reuse. The row put away last has to come out first for
    // each object to return to the place it had.
    EXPECT_EQ(back.objects, full.objects);
    EXPECT_TRUE(f.snapshot.rowPool.empty());
    EXPECT_EQ(rowText(*f.snapshot.rows[4]), "e");
}

TEST(TerminalSnapshot, ArenaCopyFollowsAttributeGrowthByItsPrefix) {
    SnapshotFixture f;
    f.feed("plain");
    f.refresh();
    // Holding the arena here keeps it alive, so the pointer comparison below cannot be misled by a
    // new arena at the same address.
    const std::shared_ptr<CellArena> copy = f.snapshot.cellArenaSnapshot;
    const int countBefore = copy->attributeCount();

    f.feed("\x1b[31;1mred\x1b[0m\x1b[38;2;1;2;3mrgb");
    f.refresh();
    const CellArena& source = *f.t().buffer().cellArena();
    EXPECT_EQ(f.snapshot.cellArenaSnapshot, copy);  // brought up to date, not replaced
    // Guards the test itself: without new attributes in the source, the comparison below would
    // prove nothing about growth.
    ASSERT_GT(source.attributeCount(), countBefore);
    EXPECT_EQ(copy->attributeCount(), source.attributeCount());
    for (int i = 0; i < source.attributeCount(); ++i)
        EXPECT_EQ(copy->attribute(static_cast<std::uint16_t>(i)),
                  source.attribute(static_cast<std::uint16_t>(i)));
    // The row's cells now name records of the copy.
    const PackedCell red = f.snapshot.rows[0]->line->cells()[5];
    // The first five cells hold the word fed earlier, so index 5 is the r of the red text. Its
    // attribute index is looked up in the copy, which works only if both arenas number their
    // records alike.
    EXPECT_EQ(copy->attribute(red.attributeIndex()).fg, Attribute::Color::ansi256(1));
}

TEST(TerminalSnapshot, AppearanceChangesRaiseEveryRevisionWithoutCopying) {
    struct Case {
        const char* name;
        std::function<void(SnapshotFixture&)> change;
    };
    // The first three cases change the view state, and the last goes through the terminal's
    // palette. Both ways have to end in the same result.
    const std::vector<Case> cases = {
        {"text blink phase", [](SnapshotFixture& f) { f.state.textBlinkVisible = false; }},
        {"link highlight",
         [](SnapshotFixture& f) {
             f.state.linkHighlightRange = std::vector<LinkMatch::RowRange>{{0, {0, 3}}};
         }},
        {"command active", [](SnapshotFixture& f) { f.state.commandActive = true; }},
        {"one palette entry", [](SnapshotFixture& f) { f.feed("\x1b]4;1;rgb:12/34/56\x1b\\"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SnapshotFixture f;
        f.feed("text");
        f.refresh();
        // The first refresh always counts as a change of appearance, having no earlier style to
        // compare with. The second one settles this, so what follows comes from the case alone.
        f.refresh();
        const RowMarks before = marks(f.snapshot);
        c.change(f);
        f.refresh();
        EXPECT_TRUE(f.snapshot.appearanceChanged);
        const RowMarks after = marks(f.snapshot);
        EXPECT_EQ(after.copies, before.copies);
        // Each row is raised exactly once, even one that the change does not touch: the link
        // highlight names row 0 only, yet all four rows go up by one.
        for (std::size_t i = 0; i < after.revisions.size(); ++i)
            EXPECT_EQ(after.revisions[i], before.revisions[i] + 1) << "row " << i;
    }
}

TEST(TerminalSnapshot, SelectionIsPartOfTheStyle) {
    SnapshotFixture f;
    SelectionService selection(f.t(), true);
    f.selection = &selection;
    f.feed("hello");
    f.refresh();
    // The end position is exclusive: from column 0 to column 3 selects columns 0 to 2, as the two
    // contains checks below confirm.
    f.t().terminalLock().withLock([&] { selection.setSelection({0, 0}, {3, 0}); });
    f.refresh();
    EXPECT_TRUE(f.snapshot.appearanceChanged);
    EXPECT_TRUE(f.snapshot.style.selectionActive);
    EXPECT_EQ(f.snapshot.style.selectionEnd, (Position{3, 0}));
    EXPECT_TRUE(f.snapshot.renderContext->selection.contains(2, 0));
    EXPECT_FALSE(f.snapshot.renderContext->selection.contains(3, 0));
}

TEST(TerminalSnapshot, CursorRecordsPositionWidthAndCell) {
    SnapshotFixture f(sized(10, 4, 20));
    f.feed("ab\xe7\x95\x8c");  // a b and a wide character at columns 2-3
    // Column 3 counted from one is index 2, the leading half of the wide character, so the cursor
    // covers both of its columns.
    f.feed("\x1b[3G");
    f.refresh();
    ASSERT_TRUE(f.snapshot.cursor);
    const SnapshotCursor leading = *f.snapshot.cursor;
    EXPECT_EQ(leading.logicalCol, 2);
    EXPECT_EQ(leading.columnWidth, 2);
    EXPECT_EQ(leading.renderData.width, 2);
    EXPECT_EQ(leading.renderData.code, U'\u754c');
    EXPECT_EQ(leading.renderData.character, "\xe7\x95\x8c");
    EXPECT_EQ(leading.visualCol, 2);
    EXPECT_EQ(leading.renderData.cursorColor, f.state.appearance.caretColor);

    f.feed("\x1b[4G");
    f.refresh();
    // On the trailing half, the stored cell has width 0. The cursor is still given one column,
    // because otherwise there would be nothing to draw.
    EXPECT_EQ(f.snapshot.cursor->columnWidth, 1);
    EXPECT_EQ(f.snapshot.cursor->renderData.width, 0);

    // The pending-wrap column reads the last stored cell.
    f.feed("\x1b[2;1H0123456789");
    f.refresh();
    // Ten characters on ten columns leave x at 10, where no cell exists. The snapshot steps back
    // to column 9 and so shows the last digit.
    EXPECT_EQ(f.t().buffer().x(), 10);
    EXPECT_EQ(f.snapshot.cursor->logicalCol, 9);
    EXPECT_EQ(f.snapshot.cursor->renderData.character, "9");

    // Scrolled back, the cursor line stays while its screen row leaves the screen.
    for (int i = 0; i < 8; ++i) f.feed("\r\nx");
    f.refresh();
    const int absolute = f.snapshot.cursor->absoluteRow;
    f.t().scrollViewport(-5, false);
    f.refresh();
    EXPECT_EQ(f.snapshot.cursor->absoluteRow, absolute);
    // The cursor sat on the bottom row, 3, and the view moved up five lines, which gives 8. A
    // screen row can thus lie outside the four visible ones, and drawing code has to allow for
    // that.
    EXPECT_EQ(f.snapshot.cursor->screenRow, 3 + 5);
}

TEST(TerminalSnapshot, BlankAndInverseCellsUnderTheCaret) {
    SnapshotFixture f;
    f.feed("\x1b[44m\x1b[K\x1b[0m");  // background-only blanks
    f.refresh();
    // This refers into the snapshot's cursor, so its checks come before the next refresh, which
    // may overwrite or replace it.
    const CaretRenderData& blank = f.snapshot.cursor->renderData;
    EXPECT_EQ(blank.character, " ");
    // The code stays 0 to mark a cell without a character, while the text becomes a space so that
    // the caret has something to draw.
    EXPECT_EQ(blank.code, 0u);
    EXPECT_EQ(blank.cellAttribute.bg, Attribute::Color::ansi256(4));

    f.feed("\x1b[7mX\x1b[0m\x1b[D");
    f.refresh();
    const CaretRenderData& inverse = f.snapshot.cursor->renderData;
    EXPECT_EQ(inverse.character, "X");
    // The caret colours are used as they are, even on an inverse cell. Swapping them as for
    // ordinary text would draw the caret the wrong way round.
    EXPECT_EQ(inverse.foreground, f.state.appearance.caretTextColor);
    EXPECT_EQ(inverse.background, f.state.appearance.caretColor);
}

TEST(TerminalSnapshot, RowTextResolvesClustersOncePerCopy) {
    SnapshotFixture f;
    f.feed("e\xcc\x81x\x1b[41m \x1b[K\x1b[0m");  // e + combining acute, x, then coloured blanks
    f.refresh();
    const TerminalSnapshot::Row& row = *f.snapshot.rows[0];
    const PackedCell* cells = row.line->cells();
    ASSERT_EQ(cells[0].tag(), PackedCell::tagGrapheme);
    EXPECT_EQ(row.text(0, cells[0]), "e\xcc\x81");
    // For a cluster, text gives all its code points, but character gives only the first, here the
    // e without its accent.
    EXPECT_EQ(row.character(0, cells[0]), U'e');
    EXPECT_EQ(row.text(1, cells[1]), "x");
    EXPECT_EQ(row.character(1, cells[1]), U'x');
    EXPECT_EQ(row.text(5, cells[5]), " ");
    // Only the cell with a combining mark needs an entry. Being asked for both its text and its
    // character does not add a second one.
    ASSERT_EQ(row.resolvedClusters().size(), 1u);
    EXPECT_EQ(row.resolvedClusters()[0].col, 0);
}

TEST(TerminalSnapshot, NativeColorsAreReusedUntilAppearanceOrPaletteChanges) {
    SnapshotFixture f;
    f.refresh();
    const auto first = f.snapshot.nativeColors(f.state.appearance);
    EXPECT_EQ(f.snapshot.nativeColors(f.state.appearance), first);
    EXPECT_EQ(f.snapshot.renderContext->nativeColors, first);
    EXPECT_EQ(first->ansiColors.size(), f.t().ansiColors().size());

    f.feed("\x1b]4;2;rgb:ff/00/00\x1b\\");
    f.refresh();
    const auto rebuilt = f.snapshot.nativeColors(f.state.appearance);
    // The earlier colours are still held by first, so a different pointer really means a new
    // object. One changed palette entry is enough to rebuild the whole set.
    EXPECT_NE(rebuilt, first);
    EXPECT_EQ(rebuilt->ansiColors[2], (FrameColor{1, 0, 0, 1}));
    EXPECT_NE(f.snapshot.renderContext->identity, 0u);

    FrameAppearance other = f.state.appearance;
    other.caretColor = {1, 0, 1, 1};
    // The appearance passed in is compared as well, without any refresh in between, so a caret
    // colour alone makes the earlier set unusable.
    EXPECT_NE(f.snapshot.nativeColors(other), rebuilt);
}

// Typesets every row as a paragraph of its own, deferred, reversing the
// columns: enough to see when layouts arrive.
class DeferringBidi final : public TerminalBidi {
  public:
    // Reported for every row. Raising it tells the snapshot that the layouts it holds are out of
    // date.
    int revision = 1;
    // Counts paragraphs, not calls to finish.
    int finished = 0;
    int layoutRevision(int, Buffer&, int) override { return revision; }
    BidiParagraphOutcome collectParagraph(int row, Buffer&, int, Terminal&,
                                          const FrameFontReference&) override {
        auto job = std::make_shared<BidiParagraphJob>();
        job->firstRow = row;
        job->lastRow = row;
        job->revision = revision;
        return {nullptr, job};
    }
    BidiRowLayoutReference explicitRightToLeftLayout(int, Buffer&, int cols, Terminal&) override {
        return reversed(cols);
    }
    // Fills in the result of each job handed back. The layouts are always ten columns wide, so
    // fixtures using this class need a ten-column terminal.
    void finish(std::span<const std::shared_ptr<DeferredParagraph>> paragraphs) override {
        for (const auto& p : paragraphs) {
            ++finished;
            auto result = std::make_shared<BidiParagraphResult>();
            result->rowLayouts.push_back({p->firstRow, reversed(10)});
            p->result = result;
        }
    }
    // Each row is its own paragraph, so no row outside the requested range can affect the layout.
    std::pair<int, int> renderingDependencyRange(int first, int last, Buffer&, int) override {
        return {first, last};
    }
    // Maps column c to cols - 1 - c: with ten columns, 2 goes to 7 and 7 back to 2. The mapping is
    // its own inverse, which is why one vector serves both directions.
    static BidiRowLayoutReference reversed(int cols) {
        auto layout = std::make_shared<BidiRowLayout>();
        for (int c = 0; c < cols; ++c) layout->logicalToVisualCol.push_back(cols - 1 - c);
        layout->visualToLogicalCol = layout->logicalToVisualCol;
        return layout;
    }
};

TEST(TerminalSnapshot, DeferredBidiKeepsTheOldLayoutUntilCompleted) {
    auto bidi = std::make_shared<DeferringBidi>();
    SnapshotFixture f(sized(10, 4), bidi);
    f.feed("ab");
    f.refresh(true);
    EXPECT_EQ(f.snapshot.rows[0]->bidiLayout, nullptr);
    // Without a layout, the visual column equals the logical one. After completion, the cursor has
    // to move along with its row, from 2 to 7.
    EXPECT_EQ(f.snapshot.cursor->visualCol, 2);
    f.snapshot.completePendingBidi();
    ASSERT_NE(f.snapshot.rows[0]->bidiLayout, nullptr);
    EXPECT_EQ(f.snapshot.cursor->visualCol, 7);
    // One for each of the four rows, blank ones included.
    EXPECT_EQ(bidi->finished, 4);

    // Without deferral the refresh completes them itself.
    f.feed("c");
    f.refresh(false);
    // The third letter puts the cursor on logical column 3, which is visual column 6 in the
    // reversed layout.
    EXPECT_EQ(f.snapshot.cursor->visualCol, 6);
}

TEST(TerminalSnapshot, BidiContextChangesRelayoutWithoutCopying) {
    auto bidi = std::make_shared<DeferringBidi>();
    SnapshotFixture f(sized(10, 4), bidi);
    f.feed("ab");
    f.refresh();
    const RowMarks before = marks(f.snapshot);

    // Under this policy rows have no layout, so the existing ones must be dropped. That changes
    // the drawing but not the stored lines, hence new revisions without copies.
    f.state.bidiHostPolicy = BidiHostPolicy::legacyLeftToRight;
    f.refresh();
    const RowMarks after = marks(f.snapshot);
    EXPECT_EQ(after.copies, before.copies);
    for (std::size_t i = 0; i < after.revisions.size(); ++i) {
        EXPECT_EQ(after.revisions[i], before.revisions[i] + 1);
        EXPECT_EQ(f.snapshot.rows[i]->bidiLayout, nullptr);
    }

    f.state.bidiHostPolicy = BidiHostPolicy::respectTerminal;
    // A new font can change the shaping of a row, so layouts are built again, still from the lines
    // already copied.
    f.state.fonts.normalReference = std::make_shared<TestFont>(14);
    f.refresh();
    EXPECT_EQ(marks(f.snapshot).copies, before.copies);
    EXPECT_NE(f.snapshot.rows[0]->bidiLayout, nullptr);

    // A new paragraph revision relayouts as well.
    const RowMarks settled = marks(f.snapshot);
    // Neither text nor view state changes here; the new revision alone has to be noticed.
    bidi->revision = 2;
    f.refresh();
    EXPECT_EQ(marks(f.snapshot).copies, settled.copies);
    EXPECT_EQ(f.snapshot.rows[0]->bidiParagraphRevision, 2);
}

// Offers a fallback for one character only and a null policy for the rest. Font and policy are
// single shared objects, so the test can compare them by pointer.
class SnowmanFallback final : public TerminalGlyphFallbackProvider {
  public:
    FrameFontReference font = std::make_shared<TestFont>(20);
    GlyphPlacementPolicyReference policy = std::make_shared<TerminalGlyphPlacementPolicy>();
    GlyphPlacementPolicyReference placementPolicy(char32_t scalar) const override {
        return scalar == U'\u2603' ? policy : nullptr;
    }
    FrameFontReference fallbackFont(double) const override { return font; }
    std::size_t cacheIdentity() const override { return 7; }
};

TEST(TerminalSnapshot, CaretUsesTheFallbackFontForAGlyphTheFontLacks) {
    SnapshotFixture f;
    auto lacking = std::make_shared<TestFont>(12, U"\u2603");
    // All four font slots hold the same font, so the result does not depend on which one the caret
    // picks.
    f.state.fonts = {lacking, lacking, lacking, lacking};
    f.feed("\xe2\x98\x83\x1b[D");  // U+2603 SNOWMAN, cursor back on it
    f.refresh();
    // Without a provider the caret keeps the view's font, even though that font lacks the glyph.
    EXPECT_EQ(f.snapshot.cursor->renderData.font, lacking);
    EXPECT_EQ(f.snapshot.cursor->renderData.glyphPolicy, nullptr);

    auto provider = std::make_shared<SnowmanFallback>();
    // Only the view state changes, with no new output, so the caret data must be worked out anew
    // even when the row under it is unchanged.
    f.state.glyphFallbackProvider = provider;
    f.refresh();
    EXPECT_EQ(f.snapshot.cursor->renderData.font, provider->font);
    EXPECT_EQ(f.snapshot.cursor->renderData.glyphPolicy, provider->policy);
}

}  // namespace
}  // namespace tervix
