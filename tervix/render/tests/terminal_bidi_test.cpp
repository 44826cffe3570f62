#include "tervix/render/terminal_bidi.h"

#include <gtest/gtest.h>

#include <string>

#include "render_test_terminal.h"

namespace tervix::render {
namespace {

using testing::makeTerminal;

// The row's layout after collecting (and finishing) its paragraph.
std::optional<BidiRowLayout> layoutOf(Terminal& terminal, int row) {
    auto outcome = TerminalBidi::collectParagraph(row, terminal.buffer(), terminal.cols(),
                                                  static_cast<int>(terminal.options().maximumBidiParagraphRows));
    std::shared_ptr<const TerminalBidi::ParagraphResult> result =
        outcome.deferred ? TerminalBidi::finishParagraph(
                               static_cast<const TerminalBidi::ParagraphJob&>(*outcome.deferred))
                         : outcome.ready;
    if (!result) return std::nullopt;
    const BidiRowLayoutReference layout = result->layout(row);
    if (!layout) return std::nullopt;
    return *layout;
}

std::vector<int> logicalOrder(const BidiRowLayout& layout) {
    std::vector<int> out;
    for (const BidiCell& c : layout.visualCells) out.push_back(c.logicalCol);
    return out;
}

void setState(Terminal& terminal, int row, BidiPresentationState state) {
    terminal.buffer().lines()[row].setBidiState(state);
}

TEST(TerminalBidi, AsciiNeedsNoLayoutUnlessTheFallbackIsRightToLeft) {
    auto t = makeTerminal(8, 3, "abc");
    EXPECT_FALSE(TerminalBidi::mayNeedBidi(t->buffer().lines()[0], 8));
    EXPECT_FALSE(layoutOf(*t, 0));

    // Right-to-left fallback without detection: right-aligned, the blank
    // columns first (reversed), then the text in its own order.
    setState(*t, 0, {BidiSupportMode::implicit, false, BidiDirection::rightToLeft, false});
    auto rtl = layoutOf(*t, 0);
    ASSERT_TRUE(rtl);
    EXPECT_EQ(logicalOrder(*rtl), (std::vector<int>{7, 6, 5, 4, 3, 0, 1, 2}));
    EXPECT_EQ(rtl->baseDirection, BidiDirection::rightToLeft);

    // With detection the first Latin letter makes it left to right again.
    setState(*t, 0, {BidiSupportMode::implicit, true, BidiDirection::rightToLeft, false});
    EXPECT_FALSE(layoutOf(*t, 0));
}

TEST(TerminalBidi, MixedLatinHebrewAndArabicInVisualOrderWithMapsBothWays) {
    // "abc" then Hebrew alef bet gimel, 8 columns, left-to-right base.
    auto t = makeTerminal(8, 2, "abc\u05D0\u05D1\u05D2");
    auto layout = layoutOf(*t, 0);
    ASSERT_TRUE(layout);
    EXPECT_EQ(logicalOrder(*layout), (std::vector<int>{0, 1, 2, 5, 4, 3, 6, 7}));
    for (int c = 0; c < 8; ++c)
        EXPECT_EQ(layout->visualToLogicalCol[static_cast<std::size_t>(
                      layout->logicalToVisualCol[static_cast<std::size_t>(c)])],
                  c);

    // Arabic first: detected right-to-left base, text at the right edge, the
    // Latin word kept in its order, the Arabic letters shaped.
    auto a = makeTerminal(10, 2, "\u0628\u0628 xy\u3042");
    auto arabic = layoutOf(*a, 0);
    ASSERT_TRUE(arabic);
    EXPECT_EQ(arabic->baseDirection, BidiDirection::rightToLeft);
    // used = 7 columns (the wide hiragana takes two); blanks 9..7 first.
    EXPECT_EQ(logicalOrder(*arabic), (std::vector<int>{9, 8, 7, 3, 4, 5, 2, 1, 0}));
    // Both columns of the wide cell map back to its first column.
    const int wideVisual = arabic->logicalToVisualCol[5];
    EXPECT_EQ(arabic->visualToLogicalCol[static_cast<std::size_t>(wideVisual)], 5);
    EXPECT_EQ(arabic->visualToLogicalCol[static_cast<std::size_t>(wideVisual + 1)], 5);
    EXPECT_EQ(arabic->visualCells.back().display, U"\uFE91");   // initial beh
    EXPECT_EQ(arabic->visualCells[7].display, U"\uFE90");       // final beh
}

TEST(TerminalBidi, BaseDirectionDetection) {
    auto cells = [](std::u32string text) {
        std::vector<BidiParagraphCell> out;
        int col = 0;
        for (char32_t c : text) out.push_back({0, col++, 1, std::u32string(1, c)});
        return out;
    };
    const auto ltr = BidiDirection::leftToRight, rtl = BidiDirection::rightToLeft;
    EXPECT_EQ(TerminalBidi::detectedBaseDirection(cells(U"1 \u05D0a"), ltr), rtl);
    EXPECT_EQ(TerminalBidi::detectedBaseDirection(cells(U"\u200E\u05D0"), ltr), ltr);
    EXPECT_EQ(TerminalBidi::detectedBaseDirection(cells(U"12 -"), rtl), rtl);
}

TEST(TerminalBidi, BracketsMirrorOnlyInRightToLeftRuns) {
    auto t = makeTerminal(12, 2, "\u05D0(\u05D1) a(b)");
    auto layout = layoutOf(*t, 0);
    ASSERT_TRUE(layout);
    std::u32string rtlBrackets, ltrBrackets;
    for (const BidiCell& c : layout->visualCells) {
        if (c.logicalCol == 1 || c.logicalCol == 3) rtlBrackets += c.display;
        if (c.logicalCol == 6 || c.logicalCol == 8) ltrBrackets += c.display;
    }
    EXPECT_EQ(rtlBrackets.size(), 2u);
    EXPECT_TRUE(ltrBrackets.empty());
}

TEST(TerminalBidi, ParagraphOverTheRowLimitStaysInLogicalOrder) {
    TerminalOptions options;
    options.cols = 4;
    options.rows = 6;
    options.maximumBidiParagraphRows = 3;
    Terminal t(std::weak_ptr<TerminalDelegate>(), options);
    // Four wrapped rows of Hebrew: one paragraph of four rows.
    std::string text;
    for (int i = 0; i < 16; ++i) text += "\u05D0";
    testing::feed(t, text);
    ASSERT_TRUE(t.buffer().lines()[1].isWrapped());
    EXPECT_FALSE(TerminalBidi::paragraphBounds(1, t.buffer(), 3));
    EXPECT_FALSE(TerminalBidi::layoutRevision(1, t.buffer(), 3));
    EXPECT_FALSE(layoutOf(t, 1));

    auto bounds = TerminalBidi::paragraphBounds(1, t.buffer(), 4);
    ASSERT_TRUE(bounds);
    EXPECT_EQ(*bounds, (TerminalBidi::RowRange{0, 3}));
    EXPECT_EQ(TerminalBidi::renderingDependencyRange({1, 2}, t.buffer(), 4),
              (TerminalBidi::RowRange{0, 3}));
}

TEST(TerminalBidi, AnEditGivesANewRevisionAndScrolledTextComesFromTheContentCache) {
    auto t = makeTerminal(8, 4, "\u05D0\u05D1\u05D2");
    const auto before = TerminalBidi::layoutRevision(0, t->buffer(), 500);
    ASSERT_TRUE(before);
    EXPECT_EQ(TerminalBidi::layoutRevision(0, t->buffer(), 500), before);
    const auto first = layoutOf(*t, 0);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->paragraphRevision, TerminalBidi::foldRevision(*before));

    testing::feed(*t, "\x1b[1;2H\u05D3");
    const auto after = TerminalBidi::layoutRevision(0, t->buffer(), 500);
    ASSERT_TRUE(after);
    EXPECT_NE(*after, *before);
    const auto edited = layoutOf(*t, 0);
    ASSERT_TRUE(edited);
    EXPECT_EQ(edited->paragraphRevision, TerminalBidi::foldRevision(*after));

    // The same text on another row costs no new layout.
    testing::feed(*t, "\x1b[3;1H\u05D0\u05D3\u05D2");
    const auto hitsBefore = TerminalBidi::cacheStatistics().contentHits;
    const auto moved = layoutOf(*t, 2);
    ASSERT_TRUE(moved);
    EXPECT_EQ(TerminalBidi::cacheStatistics().contentHits, hitsBefore + 1);
    EXPECT_EQ(logicalOrder(*moved), logicalOrder(*edited));
}

TEST(TerminalBidi, TheCachesAreEmptiedWholeWhenFull) {
    auto t = makeTerminal(8, 2);
    std::size_t largest = 0;
    bool emptied = false;
    for (int i = 0; i < 300; ++i) {
        // A distinct paragraph each time: new content, new revision.
        testing::feed(*t, "\x1b[1;1H\u05D0" + std::to_string(i) + "\x1b[K");
        layoutOf(*t, 0);
        const auto stats = TerminalBidi::cacheStatistics();
        EXPECT_LE(stats.paragraphEntries, 256u);
        EXPECT_LE(stats.contentEntries, 256u);
        if (stats.paragraphEntries < largest) emptied = true;
        largest = std::max(largest, stats.paragraphEntries);
    }
    EXPECT_TRUE(emptied);
}

TEST(TerminalBidi, ExplicitRightToLeftRowsAreMirroredWholeWithoutShaping) {
    auto t = makeTerminal(6, 2, "a(\u0628\u250C");
    setState(*t, 0, {BidiSupportMode::explicit_, false, BidiDirection::rightToLeft, true});
    EXPECT_FALSE(TerminalBidi::layoutRevision(0, t->buffer(), 500));
    auto layout = TerminalBidi::explicitRightToLeftLayout(0, t->buffer(), 6);
    ASSERT_TRUE(layout);
    EXPECT_EQ(logicalOrder(*layout), (std::vector<int>{5, 4, 3, 2, 1, 0}));
    EXPECT_EQ(layout->visualCells[2].display, U"\u2510");  // box mirror on
    EXPECT_EQ(layout->visualCells[3].display, U"");        // beh not shaped
    EXPECT_EQ(layout->visualCells[4].display, U")");
}

// Through the core's interface, as snapshots use it: a Hebrew row comes
// out reordered; the deferred typesetting finishes after the lock.
TEST(TerminalBidi, SnapshotsCarryTheVisualOrder) {
    auto t = makeTerminal(8, 2, "ab\u05D0\u05D1");
    TerminalSnapshot snapshot(UnicodeTerminalBidi::shared());
    FrameViewState state;
    t->terminalLock().withLock([&] { snapshot.refresh(*t, state, SnapshotSelectionState(), true); });
    EXPECT_FALSE(snapshot.rows[0]->bidiLayout);
    snapshot.completePendingBidi();
    ASSERT_TRUE(snapshot.rows[0]->bidiLayout);
    EXPECT_EQ(logicalOrder(*snapshot.rows[0]->bidiLayout),
              (std::vector<int>{0, 1, 3, 2, 4, 5, 6, 7}));
    EXPECT_FALSE(snapshot.rows[1]->bidiLayout);
    // The cursor after the Hebrew is placed by the layout too.
    EXPECT_EQ(snapshot.cursor->logicalCol, 4);
    EXPECT_EQ(snapshot.cursor->visualCol, 4);

    // An unchanged refresh keeps the layout without typesetting again.
    const auto layout = snapshot.rows[0]->bidiLayout;
    t->terminalLock().withLock([&] { snapshot.refresh(*t, state, SnapshotSelectionState(), false); });
    EXPECT_EQ(snapshot.rows[0]->bidiLayout, layout);
}

}  // namespace
}  // namespace tervix::render
