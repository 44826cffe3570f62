/*
 * Exercises a terminal screen buffer through its public interface: a ring of lines whose last rows
 * are the screen and whose earlier rows are scrollback. A new Buffer has an empty ring, so
 * filledBuffer creates the screen rows before writeRow puts text in them and ringText reads the
 * whole ring back as one string. yBase is the ring index of the first screen row and yDisp that of
 * the first viewport row, while cursor rows count from the top of the screen. The scrolling tests
 * at the end vary region, margins and capacity, and check what moved and what was trimmed.
 */
#include "tervix/core/buffer/buffer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace tervix {
namespace {

// A buffer whose screen exists, as the terminal leaves it after construction.
std::unique_ptr<Buffer> filledBuffer(int cols, int rows, std::optional<int> scrollback) {
    // The 8 is the tab stride. A scrollback of nullopt leaves the ring room for the screen rows
    // alone.
    auto buffer = std::make_unique<Buffer>(cols, rows, 8, scrollback);
    buffer->fillViewportRows();
    return buffer;
}

// Writes text at the cursor's row start of screen row `row`.
void writeRow(Buffer& buffer, int row, const std::string& text) {
    // The cursor is moved and not put back, so a test that depends on its position sets it after
    // writing.
    buffer.setX(0);
    buffer.setY(row);
    const bool saved = buffer.wraparound;
    // With autowrap off, text longer than the row cannot run on into the next one and disturb
    // other rows.
    buffer.wraparound = false;
    (void)buffer.insertAsciiRun(
        std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), 0, 0);
    buffer.wraparound = saved;
}

// Takes an index into the ring, not a screen row: 0 is the oldest line, scrollback included.
std::string ringRowText(Buffer& buffer, int ringIndex) {
    std::string out;
    BufferLine& line = buffer.lines()[ringIndex];
    for (int col = 0; col < line.count(); ++col) {
        const auto code = line.cells()[col].content();
        // A cell that was never written has content 0 and is shown as a space, so unwritten cells
        // and written spaces read the same.
        out += code == 0 ? ' ' : static_cast<char>(code);
    }
    // On an all-blank row find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole
    // string is erased and the row reads as empty.
    out.erase(out.find_last_not_of(' ') + 1);
    return out;
}

// Every line of the ring, oldest first, '|' between rows.
std::string ringText(Buffer& buffer) {
    // Blank rows still get their separator, so "top|j|" stands for three rows, the last one blank.
    std::string out;
    for (int i = 0; i < buffer.lines().count(); ++i) {
        if (i) out += '|';
        out += ringRowText(buffer, i);
    }
    return out;
}

// Lists the columns whose flag is set. The loop runs over the flags themselves and not the
// buffer's width, so it also shows how far the vector reaches.
std::vector<int> stops(const Buffer& buffer) {
    std::vector<int> out;
    for (int col = 0; col < static_cast<int>(buffer.tabStops.size()); ++col) {
        if (buffer.tabStops[col]) out.push_back(col);
    }
    return out;
}

TEST(BufferTest, ConstructionSizesTheRingAndFillingMakesTheScreen) {
    Buffer normal(80, 25, 8, 500);
    Buffer alternate(80, 25, 8, std::nullopt);
    // Capacity is scrollback plus rows: 500 + 25 = 525, and just the 25 rows without scrollback.
    // It is reserved length only, as the count of 0 below shows.
    EXPECT_EQ(normal.lines().maxLength(), 525);
    EXPECT_EQ(alternate.lines().maxLength(), 25);
    EXPECT_EQ(normal.lines().count(), 0);
    EXPECT_TRUE(normal.hasScrollback());
    EXPECT_FALSE(alternate.isReflowEnabled());
    EXPECT_EQ(normal.scrollBottom(), 24);
    EXPECT_EQ(normal.marginRight(), 79);

    normal.fillViewportRows();
    EXPECT_EQ(normal.lines().count(), 25);
    for (int i = 0; i < 25; ++i) {
        EXPECT_EQ(normal.lines()[i].count(), 80);
        // Each line shares the buffer's one reference object and its cell arena; attribute indexes
        // in the cells are looked up in that arena.
        EXPECT_EQ(normal.lines()[i].owningBufferRef(), normal.selfRef());
        EXPECT_EQ(normal.lines()[i].arena(), normal.cellArena());
    }
    // Only an empty ring is filled.
    normal.fillViewportRows();
    EXPECT_EQ(normal.lines().count(), 25);

    // A scrollback that would overflow the ring length is capped.
    Buffer huge(80, 25, 8, 2147483647);
    // 2147483647 + 25 does not fit in an int, so the length stays at the largest int instead of
    // turning negative.
    EXPECT_EQ(huge.getCorrectBufferLength(25), 2147483647);
}

TEST(BufferTest, FillUsesTheBlankOfTheAttribute) {
    Buffer buffer(4, 2, 8, 10);
    buffer.fillViewportRows(Attribute(Attribute::Color::defaultColor(),
                                      Attribute::Color::ansi256(4), CharacterStyle::none));
    // The last cell of the last row, so the fill has to reach every column. A plain palette
    // background is packed into the cell itself, with the palette index 4 as its content.
    const PackedCell cell = buffer.lines()[1].cells()[3];
    EXPECT_EQ(cell.tag(), PackedCell::tagPaletteBlank);
    EXPECT_EQ(cell.content(), 4u);
}

TEST(BufferTest, PackedBlankCells) {
    Buffer buffer(80, 25, 8, 500);
    using C = Attribute::Color;
    // `interned` says whether the attribute has to be stored in the arena and named by a nonzero
    // index. Index 0 means that nothing was stored.
    struct Case {
        const char* name;
        Attribute attribute;
        std::uint8_t tag;
        std::uint32_t content;
        bool interned;
    };
    // A background alone fits in the blank cell. Bold or a foreground colour does not, so those
    // attributes are interned, and the bold case carries its red background in the arena entry and
    // not in the tag.
    const Case cases[] = {
        {"default", Attribute(), 0, 0, false},
        {"red background", Attribute(C::defaultColor(), C::ansi256(1), CharacterStyle::none), 2, 1,
         false},
        {"rgb background",
         Attribute(C::defaultColor(), C::trueColor(1, 2, 3), CharacterStyle::none), 3, 0x030201u,
         false},
        {"bold", Attribute(C::defaultColor(), C::ansi256(1), CharacterStyle::bold), 0, 0, true},
        {"foreground", Attribute(C::ansi256(2), C::defaultColor(), CharacterStyle::none), 0, 0,
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const PackedCell cell = buffer.getPackedBlankCell(c.attribute);
        EXPECT_EQ(cell.tag(), c.tag);
        if (c.tag == 2) {
            EXPECT_EQ(cell.content(), c.content);
        }
        EXPECT_EQ(cell.attributeIndex() != 0, c.interned);
        if (c.interned) {
            EXPECT_EQ(buffer.cellArena()->attribute(cell.attributeIndex()), c.attribute);
        }
        if (!c.interned && c.tag == 0) {
            // The default blank is the all-zero word: no tag, no content and no attribute index.
            EXPECT_EQ(cell.rawValue, 0u);
        }
    }
    EXPECT_EQ(buffer.getNullCell().code, ' ');
    EXPECT_EQ(buffer.getNullCell().width, 1);
}

TEST(BufferTest, GetCharReadsViewportAndRingRows) {
    auto buffer = filledBuffer(10, 3, 10);
    writeRow(*buffer, 0, "abc");
    EXPECT_EQ(buffer->getChar({1, 0}).code, 'b');
    EXPECT_EQ(buffer->getCharBufferRelative({2, 0}).code, 'c');
    // Columns run from 0 to 9 here, so 10 is the first one past the row. Positions outside yield
    // the null character and not a neighbouring cell.
    EXPECT_EQ(buffer->getChar({10, 0}), CharData::Null);
    EXPECT_EQ(buffer->getChar({-1, 0}), CharData::Null);
    EXPECT_EQ(buffer->getCharBufferRelative({0, 13}), CharData::Null);

    // With one line scrolled off, viewport row 0 follows yDisp.
    buffer->scroll(false);
    EXPECT_EQ(buffer->yDisp(), 1);
    // The ring row is yDisp plus the viewport row: 1 + -1 = 0 finds the line that scrolled off,
    // and 1 + 0 = 1 finds a blank one.
    EXPECT_EQ(buffer->getChar({0, -1}).code, 'a');
    EXPECT_EQ(buffer->getChar({0, 0}).code, 0);
}

TEST(BufferTest, TabStops) {
    Buffer buffer(80, 25, 8, 500);
    EXPECT_EQ(stops(buffer), (std::vector<int>{0, 8, 16, 24, 32, 40, 48, 56, 64, 72}));

    struct Case {
        bool marginMode;
        int col;
        int next;
    };
    // The right margin counts only for the cases with marginMode true; the others stop at the last
    // column, 79.
    buffer.setMarginRight(30);
    // From 75 the next multiple of 8 is 80, outside the screen, so the result is 79. In margin
    // mode 25 would go to 32 and is held at 30, and 40, already past the margin, comes back to 30.
    for (const auto& c :
         {Case{false, 75, 79}, Case{false, 0, 8}, Case{false, 8, 16}, Case{false, 79, 79},
          Case{true, 20, 24}, Case{true, 25, 30}, Case{true, 40, 30}}) {
        SCOPED_TRACE(::testing::Message() << c.marginMode << " " << c.col);
        EXPECT_EQ(buffer.nextTabStop(c.marginMode, c.col), c.next);
    }
    // The search is strictly leftward, so 8 gives 0 and not itself. Column 0 stays at 0, and a
    // column beyond the width, such as 200, finds the last stop.
    for (const auto& [col, previous] :
         std::vector<std::pair<int, int>>{{5, 0}, {0, 0}, {8, 0}, {9, 8}, {79, 72}, {200, 72}}) {
        SCOPED_TRACE(col);
        EXPECT_EQ(buffer.previousTabStop(col), previous);
    }
    // -1 is the cursor column.
    buffer.setX(20);
    EXPECT_EQ(buffer.nextTabStop(false), 24);
    EXPECT_EQ(buffer.previousTabStop(), 16);

    // A width below 1 sets no stop rather than looping.
    Buffer zero(20, 5, 0, std::nullopt);
    EXPECT_TRUE(stops(zero).empty());
}

TEST(BufferTest, TabStopsAfterGrowingContinueTheStrideAndKeepClearedStops) {
    // The buffer is grown the way resize leaves it: new columns, old flags.
    Buffer buffer(100, 25, 8, 500);
    buffer.setupTabStops(-1, 8);
    std::vector<bool> old(80, false);
    for (int col = 0; col < 80; col += 8)
        old[col] = true;
    old[40] = false;  // cleared by the user
    // The flags now cover 80 columns of a buffer that has 100, so setupTabStops must lengthen them
    // before it can set 80, 88 and 96.
    buffer.tabStops = old;
    buffer.setupTabStops(80, 8);
    // The stride resumes from the last stop before column 80: 72 + 8 = 80. Columns left of that
    // are not visited, which is why 40 stays cleared.
    EXPECT_EQ(stops(buffer), (std::vector<int>{0, 8, 16, 24, 32, 48, 56, 64, 72, 80, 88, 96}));

    // A stride that starts at a cleared stop's predecessor lands on it again.
    buffer.tabStops = old;
    buffer.setupTabStops(45, 8);
    // From 45 the stop before is 32, since 40 is cleared, and 32 + 8 = 40 sets it again.
    EXPECT_EQ(stops(buffer), (std::vector<int>{0, 8, 16, 24, 32, 40, 48, 56, 64, 72, 80, 88, 96}));
}

TEST(BufferTest, ClearScrollbackKeepsTheScreen) {
    auto buffer = filledBuffer(10, 3, 20);
    // Each letter is written on the bottom row and then scrolled up by one, so after ten rounds
    // "j" is on screen row 1 and the bottom row is blank.
    for (int i = 0; i < 10; ++i) {
        writeRow(*buffer, 2, std::string(1, static_cast<char>('a' + i)));
        buffer->scroll(false);
    }
    writeRow(*buffer, 0, "top");
    ASSERT_EQ(buffer->yBase(), 10);
    // Row 3 lies below this three-row screen. The value is there to show that clearing neither
    // shifts nor clamps the saved row.
    buffer->savedY = 3;
    buffer->setY(1);
    buffer->clearScrollback();
    EXPECT_EQ(buffer->yBase(), 0);
    EXPECT_EQ(buffer->yDisp(), 0);
    EXPECT_EQ(buffer->savedY, 3);  // a screen row: the screen did not move
    EXPECT_EQ(buffer->y(), 1);
    EXPECT_EQ(ringText(*buffer), "top|j|");

    // Nothing to clear.
    buffer->savedY = 2;
    buffer->clearScrollback();
    EXPECT_EQ(buffer->savedY, 2);
}

TEST(BufferTest, ChangeHistorySize) {
    auto buffer = filledBuffer(80, 25, 500);
    // The 25 screen lines plus 500 scrolls fill the ring of 525 exactly, so nothing has been
    // trimmed yet and yBase is 500.
    for (int i = 0; i < 500; ++i)
        buffer->scroll(false);
    ASSERT_EQ(buffer->lines().count(), 525);
    writeRow(*buffer, 0, "screen top");
    buffer->savedY = 5;

    buffer->changeHistorySize(100);
    EXPECT_EQ(buffer->lines().maxLength(), 125);
    EXPECT_EQ(buffer->lines().count(), 125);
    // The oldest 400 lines go, and yBase drops by as many, from 500 to 100. The screen's first row
    // keeps its text at the new index, and savedY needs no change because it counts from the
    // screen.
    EXPECT_EQ(buffer->yBase(), 100);
    EXPECT_EQ(buffer->yDisp(), 100);
    EXPECT_EQ(buffer->savedY, 5);
    EXPECT_EQ(ringRowText(*buffer, 100), "screen top");

    // Growing keeps every line in order.
    buffer->changeHistorySize(1000);
    EXPECT_EQ(buffer->lines().maxLength(), 1025);
    EXPECT_EQ(buffer->lines().count(), 125);
    EXPECT_EQ(ringRowText(*buffer, 100), "screen top");

    // No scrollback at all: the screen only.
    buffer->changeHistorySize(std::nullopt);
    EXPECT_FALSE(buffer->hasScrollback());
    EXPECT_EQ(buffer->lines().maxLength(), 25);
    EXPECT_EQ(buffer->yBase(), 0);
    EXPECT_EQ(ringRowText(*buffer, 0), "screen top");
}

TEST(BufferTest, ClearAndSoftReset) {
    auto buffer = filledBuffer(10, 4, 10);
    buffer->scroll(false);
    buffer->setX(3);
    buffer->setY(2);
    buffer->setScrollTop(1);
    buffer->setScrollBottom(2);
    buffer->setMarginLeft(2);
    buffer->setMarginRight(5);
    buffer->savedX = 4;
    buffer->savedAttr.style = CharacterStyle::bold;
    buffer->savedWraparound = false;
    // A null charset that was saved differs from none saved: the optional holds a value here, so
    // the has_value check below proves that softReset emptied it.
    buffer->savedCharset = nullptr;
    buffer->semanticContent = SemanticContent::output();
    buffer->activeSemanticGroupID = 3;

    buffer->softReset();
    EXPECT_EQ(buffer->savedX, 0);
    EXPECT_EQ(buffer->savedAttr, Attribute());
    EXPECT_TRUE(buffer->savedWraparound);  // autowrap's start-up value
    EXPECT_FALSE(buffer->savedCharset.has_value());
    EXPECT_EQ(buffer->marginLeft(), 0);
    EXPECT_EQ(buffer->marginRight(), 9);
    EXPECT_EQ(buffer->scrollTop(), 1);  // the region is the terminal's to reset

    buffer->clear();
    EXPECT_EQ(buffer->x(), 0);
    EXPECT_EQ(buffer->y(), 0);
    EXPECT_EQ(buffer->yBase(), 0);
    EXPECT_EQ(buffer->totalLinesTrimmed(), 0);
    EXPECT_EQ(buffer->scrollTop(), 0);
    EXPECT_EQ(buffer->scrollBottom(), 3);
    // clear leaves no lines at all but keeps the capacity of 10 + 4 = 14. The caller has to fill
    // the viewport again before using the screen.
    EXPECT_EQ(buffer->lines().count(), 0);
    EXPECT_EQ(buffer->lines().maxLength(), 14);
    EXPECT_EQ(buffer->semanticContent, SemanticContent::none());
    EXPECT_EQ(buffer->activeSemanticGroupID, 0u);
    buffer->fillViewportRows();
    EXPECT_EQ(buffer->lines().count(), 4);
}

TEST(BufferTest, NegativeValuesAreIgnoredBySetters) {
    Buffer buffer(10, 4, 8, 10);
    buffer.setX(3);
    buffer.setY(2);
    // A negative value leaves the old one in place and is not clamped to 0. x, y and scrollBottom
    // show the difference, since their old values are not 0.
    buffer.setX(-1);
    buffer.setY(-5);
    buffer.setScrollTop(-1);
    buffer.setScrollBottom(-1);
    buffer.setYDisp(-2);
    EXPECT_EQ(buffer.x(), 3);
    EXPECT_EQ(buffer.y(), 2);
    EXPECT_EQ(buffer.scrollTop(), 0);
    EXPECT_EQ(buffer.scrollBottom(), 3);
    EXPECT_EQ(buffer.yDisp(), 0);
}

TEST(BufferTest, SavedCursorRestoresInsideTheScreen) {
    auto buffer = filledBuffer(10, 4, 10);
    const CharSet* graphics = CharSets::forDesignation('0');
    // saveCursor reads autowrap and margin mode from these fields, while the attribute and charset
    // are passed to it.
    buffer->wraparound = false;
    buffer->marginMode = true;
    struct Case {
        int x, y;
        int restoredX, restoredY;
    };
    // x may be 10 on a ten-column screen, one past the last column. Restoring brings that back to
    // 9, the last real column.
    for (const auto& c : {Case{3, 2, 3, 2}, Case{10, 3, 9, 3}, Case{0, 0, 0, 0}}) {
        buffer->setX(c.x);
        buffer->setY(c.y);
        Attribute bold;
        bold.style = CharacterStyle::bold;
        buffer->saveCursor(bold, graphics, true, true);
        buffer->setX(7);
        buffer->setY(1);
        // The cursor was first moved to (7, 1), which no case uses, so a restore that did nothing
        // would show. The saved fields keep their values afterwards.
        buffer->restoreCursorPosition();
        EXPECT_EQ(buffer->x(), c.restoredX);
        EXPECT_EQ(buffer->y(), c.restoredY);
        EXPECT_EQ(buffer->savedAttr, bold);
        EXPECT_EQ(buffer->savedCharset, std::optional<const CharSet*>(graphics));
        EXPECT_TRUE(buffer->savedOriginMode);
        EXPECT_TRUE(buffer->savedMarginMode);
        EXPECT_FALSE(buffer->savedWraparound);
        EXPECT_TRUE(buffer->savedReverseWraparound);
    }
    // A position saved on a larger screen is clamped to this one.
    buffer->savedX = 50;
    buffer->savedY = 50;
    buffer->restoreCursorPosition();
    EXPECT_EQ(buffer->x(), 9);
    EXPECT_EQ(buffer->y(), 3);
}

TEST(BufferTest, LinesOutlivingTheBufferLoseTheirReference) {
    std::shared_ptr<BufferLine> kept;
    std::shared_ptr<BufferRef> ref;
    {
        auto buffer = filledBuffer(10, 2, 5);
        kept = buffer->lines().line(0);
        ref = kept->owningBufferRef();
        EXPECT_EQ(ref->buffer, buffer.get());
    }
    // Lines and their reference are shared and may outlive the buffer, whose destruction sets the
    // pointer to null. Whoever holds a line must check it before use.
    EXPECT_EQ(ref->buffer, nullptr);
}

TEST(BufferTest, ImageCount) {
    auto buffer = filledBuffer(10, 3, 5);
    buffer->lines()[0].attach(std::make_shared<TerminalImage>());
    buffer->lines()[2].attach(std::make_shared<TerminalImage>());
    buffer->recalculateLinesWithImagesCount();
    EXPECT_EQ(buffer->linesWithImagesCount(), 2);
    const auto generation = buffer->lines()[2].generation();
    buffer->clearImagesFromLine(2);
    EXPECT_EQ(buffer->linesWithImagesCount(), 1);
    // Removing images raises the line's generation, which marks the line as changed.
    EXPECT_GT(buffer->lines()[2].generation(), generation);
    buffer->clearImagesFromLine(2);  // nothing left there
    EXPECT_EQ(buffer->linesWithImagesCount(), 1);
    EXPECT_TRUE(buffer->hasAnyImages());
}

TEST(BufferTest, PromptOriginIsTheStartLinesInitialOrSecondaryMark) {
    auto buffer = filledBuffer(10, 3, 5);
    EXPECT_FALSE(buffer->rawSemanticOrigin().has_value());
    auto line = buffer->lines().line(1);
    line->setSemanticMark(SemanticPromptKind::secondary, 4, 1);
    buffer->setSemanticPromptStartLine(line);
    auto origin = buffer->rawSemanticOrigin();
    ASSERT_TRUE(origin.has_value());
    EXPECT_EQ(origin->line, line.get());
    EXPECT_EQ(origin->kind, SemanticPromptKind::secondary);
    EXPECT_EQ(origin->column, 4);
    // The start line is not set again: the origin is read from the line's marks at each call, so a
    // later initial mark shows at once.
    line->setSemanticMark(SemanticPromptKind::initial, 2, 1);
    origin = buffer->rawSemanticOrigin();
    ASSERT_TRUE(origin.has_value());
    EXPECT_EQ(origin->kind, SemanticPromptKind::initial);
    EXPECT_EQ(origin->column, 2);
}

// ---- Scrolling ----

TEST(BufferScrollTest, FullScrollbackRecyclesTheOldestLineObject) {
    auto buffer = filledBuffer(10, 3, 2);
    // The first two scrolls grow the ring from 3 to 5 lines; the other three each trim one line
    // from the top.
    for (char c : std::string("abcde")) {
        writeRow(*buffer, 2, std::string(1, c));
        buffer->scroll(false);
    }
    // Ring of 5: two scrollback lines and the screen.
    EXPECT_EQ(buffer->lines().count(), 5);
    EXPECT_TRUE(buffer->lines().isFull());
    EXPECT_EQ(buffer->yBase(), 2);
    EXPECT_EQ(ringText(*buffer), "b|c|d|e|");
    EXPECT_EQ(buffer->totalLinesTrimmed(), 3);

    // The next scroll reuses the oldest line object as the new bottom line.
    const BufferLine* oldest = &buffer->lines()[0];
    writeRow(*buffer, 2, "f");
    buffer->scroll(true);
    // A pointer to a line does not name the same text for good: once the ring is full, the object
    // at index 0 comes back at index 4, blanked and with a new wrapped flag.
    EXPECT_EQ(&buffer->lines()[4], oldest);
    EXPECT_TRUE(buffer->lines()[4].isWrapped());
    EXPECT_EQ(ringText(*buffer), "c|d|e|f|");
    EXPECT_EQ(buffer->yBase(), 2);
    EXPECT_EQ(buffer->yDisp(), 2);
    EXPECT_EQ(buffer->totalLinesTrimmed(), 4);
}

TEST(BufferScrollTest, Paths) {
    // `linesTop` is compared with totalLinesTrimmed. It is 0 throughout, as lines dropped from a
    // region or from a screen without scrollback are not counted there.
    struct Case {
        const char* name;
        std::optional<int> scrollback;
        int top, bottom;
        std::string ring;  // after one scroll
        int yBase;
        int linesTop;
    };
    // Screen rows start as "0".."3".
    const Case cases[] = {
        {"whole screen into scrollback", 10, 0, 3, "0|1|2|3|", 1, 0},
        {"whole screen, no scrollback", std::nullopt, 0, 3, "1|2|3|", 0, 0},
        {"region at the top with scrollback", 10, 0, 1, "0|1||2|3", 1, 0},
        {"region at the top, no scrollback", std::nullopt, 0, 1, "1||2|3", 0, 0},
        {"region in the middle", 10, 1, 2, "0|2||3", 0, 0},
        {"region at the bottom", std::nullopt, 2, 3, "0|1|3|", 0, 0},
    };
    // A line enters the scrollback only if the region starts at row 0 and there is scrollback. For
    // rows 0 to 1, "0" stays in the ring, yBase becomes 1 and the blank goes in at ring index 1 +
    // 1 = 2, above "2". For rows 1 to 2, "1" is lost.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto buffer = filledBuffer(6, 4, c.scrollback);
        for (int row = 0; row < 4; ++row)
            writeRow(*buffer, row, std::to_string(row));
        buffer->setScrollTop(c.top);
        buffer->setScrollBottom(c.bottom);
        buffer->setY(1);
        buffer->scroll(false);
        EXPECT_EQ(ringText(*buffer), c.ring);
        EXPECT_EQ(buffer->yBase(), c.yBase);
        EXPECT_EQ(buffer->yDisp(), c.yBase);
        EXPECT_EQ(buffer->totalLinesTrimmed(), c.linesTop);
        EXPECT_EQ(buffer->y(), 1);
    }
}

TEST(BufferScrollTest, NewBottomLineCarriesTheEraseCellAndBidiState) {
    auto buffer = filledBuffer(6, 2, 10);
    const BidiPresentationState rtl(BidiSupportMode::explicit_, false, BidiDirection::rightToLeft,
                                    false);
    const BidiPresentationState other(BidiSupportMode::implicit, false, BidiDirection::rightToLeft,
                                      true);
    buffer->lines()[1].setBidiState(rtl);
    const PackedCell blue = buffer->getPackedBlankCell(Attribute(
        Attribute::Color::defaultColor(), Attribute::Color::ansi256(4), CharacterStyle::none));

    // Wrapped: the paragraph's state; not wrapped: the state given.
    buffer->scroll(true, blue, other);
    // The new line continues the line above it, so it takes that line's state and the `other`
    // argument is passed over.
    EXPECT_EQ(buffer->lines()[2].bidiState(), rtl);
    EXPECT_TRUE(buffer->lines()[2].isWrapped());
    EXPECT_EQ(buffer->lines()[2].cells()[5], blue);
    buffer->scroll(false, blue, other);
    EXPECT_EQ(buffer->lines()[3].bidiState(), other);
    EXPECT_FALSE(buffer->lines()[3].isWrapped());
}

TEST(BufferScrollTest, ColumnRestrictedScrollMovesOnlyTheMarginColumns) {
    auto buffer = filledBuffer(6, 3, 10);
    writeRow(*buffer, 0, "aaaaaa");
    writeRow(*buffer, 1, "bbbbbb");
    writeRow(*buffer, 2, "cccccc");
    buffer->lines()[1].setIsWrapped(true);
    // Margins are switched on after the rows are written, so the text fills all six columns.
    buffer->marginMode = true;
    buffer->setMarginLeft(1);
    buffer->setMarginRight(3);
    buffer->scroll(false);
    // Columns 1 to 3 move up one row and are blanked at the bottom; columns 0, 4 and 5 stay. No
    // whole line leaves the screen, so none goes into the scrollback and yBase remains 0.
    EXPECT_EQ(ringText(*buffer), "abbbaa|bcccbb|c   cc");
    EXPECT_EQ(buffer->yBase(), 0);
    // The wrapped flag of row 1 does not travel with the cells, since only part of that row moved.
    EXPECT_FALSE(buffer->lines()[0].isWrapped());
}

}  // namespace
}  // namespace tervix
