// The portable render snapshot: which rows it carries (clean, partial, full),
// how cells and the cursor are described, and the collection of hyperlink
// payload codes once no cell uses them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tervix/core/tests/terminal_fixture.h"

namespace tervix {
namespace {

using testing_support::sized;
using testing_support::TerminalFixture;

// The result keeps the order of the snapshot's lines, so comparing it checks both which rows are
// carried and that they come in the expected sequence.
std::vector<std::int64_t> rowsOf(const TerminalRenderSnapshot& s) {
    std::vector<std::int64_t> ys;
    for (const auto& row : s.lines)
        ys.push_back(row.y);
    return ys;
}

// Making a snapshot leaves the update range as it is, so a test has to call this between two
// snapshots to see only what changed after the first. The range belongs to the terminal and is
// reset under its lock.
void clear(TerminalFixture& f) {
    f.t().terminalLock().withLock([&] { f.t().clearUpdateRange(); });
}

TEST(RenderSnapshotTest, FirstSnapshotIsFullThenRepeatsUntilClearedThenIsClean) {
    TerminalFixture f(sized(20, 10));
    f.feed("hello");
    const auto first = f.t().makeRenderSnapshot(RenderSnapshotScope::dirty);
    EXPECT_EQ(first.dirtyKind, RenderSnapshotDirtyKind::full);
    // Both ends of a range are inclusive: ten rows give 0 to 9, not 0 to 10.
    EXPECT_EQ(first.dirtyRange, (RenderSnapshotRange{0, 9}));
    EXPECT_EQ(first.scrollDirtyRange, (RenderSnapshotRange{0, 9}));
    ASSERT_EQ(first.lines.size(), 10u);
    EXPECT_EQ(first.lines[0].cells.size(), 20u);
    EXPECT_EQ(first.lines[0].cells[1].text, "e");
    EXPECT_EQ(first.cols, 20);
    EXPECT_EQ(first.rows, 10);

    // Without clearing, the same rows come again (from the converted cache).
    const auto second = f.t().makeRenderSnapshot(RenderSnapshotScope::dirty);
    EXPECT_EQ(second.lines, first.lines);

    clear(f);
    const auto clean = f.t().makeRenderSnapshot(RenderSnapshotScope::dirty);
    EXPECT_EQ(clean.dirtyKind, RenderSnapshotDirtyKind::clean);
    // A clean snapshot has no range at all rather than an empty one, so a reader must test the
    // optional before using it.
    EXPECT_FALSE(clean.dirtyRange);
    EXPECT_FALSE(clean.scrollDirtyRange);
    EXPECT_TRUE(clean.lines.empty());

    // Scope full carries every row whatever is dirty.
    const auto full = f.t().makeRenderSnapshot(RenderSnapshotScope::full);
    EXPECT_EQ(full.dirtyKind, RenderSnapshotDirtyKind::full);
    EXPECT_EQ(full.lines.size(), 10u);
}

TEST(RenderSnapshotTest, ChangedRowsAndAMovedCursorGiveAPartialRange) {
    TerminalFixture f(sized(20, 10));
    // Cursor addressing counts from one, so this puts the cursor on y 3. The snapshot and the
    // clear that follow make that the known old position.
    f.feed("\x1b[4;1H");
    f.t().makeRenderSnapshot(RenderSnapshotScope::dirty);
    clear(f);
    f.feed("\x1b[8;1H");
    const auto moved = f.t().makeRenderSnapshot(RenderSnapshotScope::dirty);
    EXPECT_EQ(moved.dirtyKind, RenderSnapshotDirtyKind::partial);
    // Nothing was printed, but the row the cursor left (3) and the row it entered (7) both need
    // drawing. The range is one span, so the untouched rows 4 to 6 between them are carried too.
    EXPECT_EQ(moved.dirtyRange, (RenderSnapshotRange{3, 7}));
    EXPECT_EQ(rowsOf(moved), (std::vector<std::int64_t>{3, 4, 5, 6, 7}));
    EXPECT_EQ(moved.cursor.y, 7);

    clear(f);
    f.feed("\x1b[2;3Hx");
    const auto edited = f.t().makeRenderSnapshot(RenderSnapshotScope::dirty);
    // The row written to and the cursor's old row.
    EXPECT_EQ(edited.dirtyRange, (RenderSnapshotRange{1, 7}));
    // The first carried line is y 1, not y 0, because a partial snapshot starts at its range.
    // Column 3 of the escape sequence is cell index 2.
    EXPECT_EQ(edited.lines.front().cells[2].text, "x");
}

TEST(RenderSnapshotTest, FrameWideChangesRedrawTheWholeScreen) {
    TerminalFixture f(sized(10, 4, 20));
    // Ten line breaks on a four-row screen push lines into the scrollback, so the display offset
    // is above zero and can be lowered by one below.
    for (int i = 0; i < 10; ++i)
        f.feed("line\r\n");
    f.t().makeRenderSnapshot(RenderSnapshotScope::dirty);
    clear(f);
    f.t().terminalLock().withLock([&] { f.t().buffer().setYDisp(f.t().buffer().yDisp() - 1); });
    const auto scrolled = f.t().makeRenderSnapshot(RenderSnapshotScope::dirty);
    EXPECT_EQ(scrolled.dirtyKind, RenderSnapshotDirtyKind::full);
    EXPECT_EQ(scrolled.lines.size(), 4u);
    const auto yDisp = f.t().buffer().yDisp();
    // This range counts buffer lines, not screen rows: it starts at the display offset and spans
    // the four visible rows, hence the plus 3.
    EXPECT_EQ(scrolled.scrollDirtyRange, (RenderSnapshotRange{yDisp, yDisp + 3}));

    clear(f);
    f.feed("\x1b[?5h");  // reverse video
    const auto reversed = f.t().makeRenderSnapshot(RenderSnapshotScope::dirty);
    // No cell was written here. The mode alters how every cell looks, so the whole screen has to
    // be carried again.
    EXPECT_TRUE(reversed.reverseVideo);
    EXPECT_EQ(reversed.dirtyKind, RenderSnapshotDirtyKind::full);
}

TEST(RenderSnapshotTest, CursorPositionVisibilityAndBlink) {
    TerminalFixture f(sized(8, 3));
    f.feed("12345678");  // pending wrap
    auto cursor = f.t().makeRenderSnapshot(RenderSnapshotScope::dirty).cursor;
    // Eight characters fill the row, and the wrap waits for the next one. Until then x is 8, one
    // past the last column, so a reader must not use it as a cell index unchecked.
    EXPECT_EQ(cursor.x, 8);
    EXPECT_EQ(cursor.y, 0);
    EXPECT_FALSE(cursor.hidden);

    struct Case {
        const char* bytes;
        CursorStyle style;
        bool blink;
    };
    // The cursor blinks if either the style or mode 12 asks for it: a steady block blinks once the
    // mode is on, and a blinking bar keeps blinking with the mode off.
    for (const Case c : {Case{"\x1b[2 q\x1b[?12l", CursorStyle::steadyBlock, false},
                         Case{"\x1b[2 q\x1b[?12h", CursorStyle::steadyBlock, true},
                         Case{"\x1b[5 q\x1b[?12l", CursorStyle::blinkBar, true}}) {
        f.feed(c.bytes);
        cursor = f.t().makeRenderSnapshot(RenderSnapshotScope::dirty).cursor;
        EXPECT_EQ(cursor.style, c.style) << c.bytes;
        EXPECT_EQ(cursor.blink, c.blink) << c.bytes;
    }
    f.feed("\x1b[?25l");
    EXPECT_TRUE(f.t().makeRenderSnapshot(RenderSnapshotScope::dirty).cursor.hidden);
}

TEST(RenderSnapshotTest, CellsCarryTextWidthAttributeAndPayload) {
    TerminalFixture f(sized(10, 3));
    // Row 0 gets a red linked A, then the link is closed and the colours reset before a wide
    // character that takes columns 1 and 2. Row 1 is only erased with a blue background, and row 2
    // is never touched.
    f.feed("\x1b[31m\x1b]8;;https://x.test/\x1b\\A\x1b]8;;\x1b\\\x1b[0m\xe6\xbc\xa2"
           "\r\n\x1b[44m\x1b[K\x1b[0m");
    const auto s = f.t().makeRenderSnapshot(RenderSnapshotScope::full);
    const auto& row0 = s.lines[0].cells;
    EXPECT_EQ(row0[0].text, "A");
    EXPECT_EQ(row0[0].attribute.fg, Attribute::Color::ansi256(1));
    ASSERT_TRUE(row0[0].payloadID);
    // The snapshot passes on the code stored in the buffer cell, not the link text.
    EXPECT_EQ(f.t().buffer().lines()[0].cells()[0].payloadCode(), *row0[0].payloadID);

    EXPECT_EQ(row0[1].text, "\xe6\xbc\xa2");
    EXPECT_EQ(row0[1].width, 2);
    EXPECT_EQ(row0[1].widthState, RenderSnapshotWidthState::wide);
    EXPECT_EQ(row0[2].text, "");
    EXPECT_EQ(row0[2].width, 0);
    EXPECT_EQ(row0[2].widthState, RenderSnapshotWidthState::spacerTail);
    EXPECT_FALSE(row0[1].payloadID);

    // An erase with a background colour leaves blanks of that background.
    const auto& blank = s.lines[1].cells[5];
    EXPECT_EQ(blank.text, "");
    EXPECT_EQ(blank.attribute, Attribute(Attribute::Color::defaultColor(),
                                         Attribute::Color::ansi256(4), CharacterStyle::none));
    // An untouched cell equals a default-constructed one, which tells it apart from the coloured
    // blank above.
    EXPECT_EQ(s.lines[2].cells[0], RenderSnapshotCell{});
}

TEST(RenderSnapshotTest, RowsShorterThanTheTerminalArePaddedWithBlanks) {
    TerminalFixture f(sized(6, 2));
    f.feed("abcdef");
    // The row was filled at width six. After widening, columns 6 to 8 have no text, yet the
    // snapshot must still hold one entry for each of the nine columns.
    f.t().terminalLock().withLock([&] { f.t().resize(9, 2); });
    const auto s = f.t().makeRenderSnapshot(RenderSnapshotScope::full);
    ASSERT_EQ(s.lines[0].cells.size(), 9u);
    EXPECT_EQ(s.lines[0].cells[5].text, "f");
    EXPECT_EQ(s.lines[0].cells[8], RenderSnapshotCell{});
}

TEST(RenderSnapshotTest, PayloadCodesAreCollectedAfterTheirLastUse) {
    TerminalFixture f(sized(10, 2, 2));  // a ring of four lines
    f.feed("\x1b]8;;https://gone.test/\x1b\\g\x1b]8;;\x1b\\");
    f.feed("\r\n\x1b]8;;https://open.test/\x1b\\o");  // left open
    // The codes are read now because the rows holding them are pushed out of the ring later. Zero
    // means that a cell has no payload, hence the checks below.
    const std::uint16_t gone = f.t().buffer().lines()[0].cells()[0].payloadCode();
    const std::uint16_t open = f.t().buffer().lines()[1].cells()[0].payloadCode();
    ASSERT_NE(gone, 0);
    ASSERT_NE(open, 0);
    auto collect = [&] { f.t().terminalLock().withLock([&] { f.t().garbageCollectPayload(); }); };
    collect();
    EXPECT_TRUE(f.t().payloadCodes().contains(gone));
    EXPECT_TRUE(f.t().payloadCodes().contains(open));

    // Both rows leave the ring; nothing new is printed under the open link.
    f.feed("\r\n\r\n\r\n\r\n\r\n\r\n");
    collect();
    // With its last cell gone and its link closed, the code is released. The other code has no
    // cell left either, but survives because text printed next would still use it.
    EXPECT_FALSE(f.t().payloadCodes().contains(gone));
    EXPECT_EQ(TinyAtom{gone}.target(), std::nullopt);
    EXPECT_TRUE(f.t().payloadCodes().contains(open));
    // The target keeps everything after the OSC 8 number, so the empty parameter field leaves a
    // leading semicolon.
    EXPECT_EQ(TinyAtom{open}.target(), ";https://open.test/");

    // Closing the link ends the last use of the code, so the next collection may drop it.
    f.feed("\x1b]8;;\x1b\\");
    collect();
    EXPECT_FALSE(f.t().payloadCodes().contains(open));
}

}  // namespace
}  // namespace tervix
