/*
 * Checks how text lands in a Buffer through its three printing calls: insertAsciiRun,
 * insertScalarRun and insertCharacter. Small helpers build a buffer, print into it and turn the
 * viewport back into strings, so that expectations read like the screen. A table covers wrapping,
 * margins, insert mode and split wide characters; separate tests look at cell attributes, line
 * generations, images, scroll regions and the reuse of line objects. The last test drives the run
 * calls and the single-cell call with the same random input and requires identical buffers.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "tervix/core/buffer/buffer.h"

namespace tervix {
namespace {

constexpr char32_t kWide = U'\u4E2D';  // a CJK ideograph, two columns

// The span borrows the string's storage, so the string has to outlive the call that reads it. A
// temporary passed directly as an argument lasts long enough.
std::span<const std::uint8_t> bytes(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Returns how many bytes the buffer took, which is less than the text's length when autowrap is
// off and 0 in insert mode. The payload code is 0.
int ascii(Buffer& buffer, const std::string& text, std::uint16_t style = 0) {
    return buffer.insertAsciiRun(bytes(text), style, 0);
}

// Prints `count` copies of kWide with a column width of 2. The result counts characters, not
// columns: six of them on a ten-column row without autowrap give 5.
int wide(Buffer& buffer, int count) {
    const std::vector<std::uint32_t> scalars(static_cast<std::size_t>(count), kWide);
    return buffer.insertScalarRun(scalars, 2, 0, 0);
}

// The semantic code given here is a placeholder: insertCharacter stores the buffer's current one
// instead, as CellsCarryStylePayloadAndSemanticClass shows.
PackedCell narrowCell(char32_t c, std::uint16_t style = 0) {
    return PackedCell::make(PackedCell::tagScalar, c, style, 0, false, 0, 0);
}

// Width state 1 marks the leading half. The trailing half is not passed in; insertCharacter writes
// it into the next column.
PackedCell wideCell(char32_t c = kWide) {
    return PackedCell::make(PackedCell::tagScalar, c, 0, 1, false, 0, 0);
}

// One screen row as text: '#' for a wide character (its trailing half is
// skipped), ' ' for a blank, trailing blanks removed.
std::string rowText(Buffer& buffer, int row) {
    std::string out;
    // lines() is indexed from the oldest line kept, so yBase() is added to get from a viewport row
    // to its line once something has scrolled off.
    BufferLine& line = buffer.lines()[buffer.yBase() + row];
    for (int col = 0; col < buffer.cols(); ++col) {
        const PackedCell cell = line.cells()[col];
        // Because a wide character yields one '#' for two columns, offsets in the text are not
        // columns: "a#bcfghij" has nine characters but covers ten columns.
        if (cell.isWideTrailing()) continue;
        if (cell.isWideLeading()) {
            out += '#';
        } else {
            // The cast keeps one byte of the scalar, which is enough for the ASCII these tests
            // print in narrow cells.
            out += cell.content() == 0 ? ' ' : static_cast<char>(cell.content());
        }
    }
    // For a row of blanks find_last_not_of returns npos, and npos + 1 wraps to 0, so the whole
    // string is erased and the row reads "".
    out.erase(out.find_last_not_of(' ') + 1);
    return out;
}

std::vector<std::string> screen(Buffer& buffer) {
    std::vector<std::string> rows;
    for (int row = 0; row < buffer.rows(); ++row)
        rows.push_back(rowText(buffer, row));
    return rows;
}

// The last argument is the scrollback, so a three-row buffer can keep eight lines. The viewport
// rows are created up front because tests index lines() before anything has been printed.
std::unique_ptr<Buffer> makeBuffer(int cols, int rows) {
    auto buffer = std::make_unique<Buffer>(cols, rows, 8, 5);
    buffer->fillViewportRows();
    return buffer;
}

// A full row leaves x at 80, one past the last column, and the wrap waits for the next character.
// Only then does row 1 become a wrapped continuation.
TEST(BufferPrintingTest, EightyColumnsWrapOnlyWhenTheNextCharacterArrives) {
    auto buffer = makeBuffer(80, 25);
    const std::string line(80, 'x');
    EXPECT_EQ(ascii(*buffer, line), 80);
    EXPECT_EQ(buffer->x(), 80);
    EXPECT_EQ(buffer->y(), 0);
    EXPECT_FALSE(buffer->lines()[1].isWrapped());

    EXPECT_EQ(ascii(*buffer, "y"), 1);
    EXPECT_EQ(buffer->x(), 1);
    EXPECT_EQ(buffer->y(), 1);
    EXPECT_TRUE(buffer->lines()[1].isWrapped());
    EXPECT_EQ(rowText(*buffer, 0), line);
    EXPECT_EQ(rowText(*buffer, 1), "y");

    // A cursor move ends the pending state without wrapping.
    ascii(*buffer, std::string(79, 'z'));
    // The "y" already holds column 0, so 79 more characters fill row 1 exactly and leave the wrap
    // pending.
    ASSERT_EQ(buffer->x(), 80);
    buffer->setX(0);
    ascii(*buffer, "A");
    EXPECT_EQ(buffer->y(), 1);
    EXPECT_EQ(rowText(*buffer, 1).substr(0, 2), "Az");
}

// One row of the printing table. `setup` prepares an empty 10 by 3 buffer, `print` does the write
// under test, and the rest is the expected outcome. `screen` needs an entry for each of the three
// rows, blank ones included, since the vectors are compared whole; `x` may be 10, which means the
// row is full and a wrap may be pending.
struct PrintCase {
    const char* name;
    std::function<void(Buffer&)> setup;
    std::function<int(Buffer&)> print;  // returns what was consumed, when that matters
    int consumed;                       // -1: not checked
    std::vector<std::string> screen;
    int x, y;
};

TEST(BufferPrintingTest, PrintingTable) {
    auto none = [](Buffer&) {};
    const PrintCase cases[] = {
        {"fill a row exactly",
         none,
         [](Buffer& b) { return ascii(b, "0123456789"); },
         10,
         {"0123456789", "", ""},
         10,
         0},
        {"wrap onto the next row",
         none,
         [](Buffer& b) { return ascii(b, "0123456789ab"); },
         12,
         {"0123456789", "ab", ""},
         2,
         1},
        {"two full rows",
         none,
         [](Buffer& b) { return ascii(b, std::string(20, 'q')); },
         20,
         {"qqqqqqqqqq", "qqqqqqqqqq", ""},
         10,
         1},
        {"wrap at the bottom scrolls",
         [](Buffer& b) { b.setY(2); },
         [](Buffer& b) { return ascii(b, "0123456789ab"); },
         12,
         {"", "0123456789", "ab"},
         2,
         2},
        {"a region bottom stored past the screen scrolls at the last row",
         [](Buffer& b) {
             // Row 7 does not exist on a three-row screen. The wrap from row 2 must still scroll
             // there instead of waiting for the cursor to reach row 7.
             b.setScrollBottom(7);
             b.setY(2);
         },
         [](Buffer& b) { return ascii(b, "0123456789ab"); },
         12,
         {"", "0123456789", "ab"},
         2,
         2},
        {"autowrap off stops at the edge",
         [](Buffer& b) { b.wraparound = false; },
         [](Buffer& b) { return ascii(b, "0123456789abc"); },
         10,
         {"0123456789", "", ""},
         10,
         0},
        {"insert mode takes no ASCII run",
         [](Buffer& b) { b.insertMode = true; },
         [](Buffer& b) { return ascii(b, "abc"); },
         0,
         {"", "", ""},
         0,
         0},
        {"insert mode takes no scalar run",
         [](Buffer& b) { b.insertMode = true; },
         [](Buffer& b) { return wide(b, 2); },
         0,
         {"", "", ""},
         0,
         0},
        {"empty run", none, [](Buffer& b) { return ascii(b, ""); }, 0, {"", "", ""}, 0, 0},
        {"wide run wraps at an odd edge",
         [](Buffer& b) { ascii(b, "abcdefghi"); },
         [](Buffer& b) { return wide(b, 2); },
         2,
         {"abcdefghi", "##", ""},
         4,
         1},
        {"wide run at the last column leaves it as it was",
         [](Buffer& b) {
             ascii(b, "abcdefghij");
             // Moves from the pending position 10 back onto the last column. A wide character
             // needs two columns, so it goes to row 1 and the "j" in column 9 survives.
             b.setX(9);
         },
         [](Buffer& b) { return wide(b, 1); },
         1,
         {"abcdefghij", "#", ""},
         2,
         1},
        {"wide run fills pairs of columns",
         none,
         [](Buffer& b) { return wide(b, 6); },
         6,
         {"#####", "#", ""},
         2,
         1},
        {"wide run with autowrap off stops",
         [](Buffer& b) { b.wraparound = false; },
         [](Buffer& b) { return wide(b, 6); },
         5,
         {"#####", "", ""},
         10,
         0},
        {"ASCII over a trailing half blanks its leading half",
         [](Buffer& b) {
             wide(b, 2);
             // The wide characters cover columns 0-1 and 2-3, so column 1 is the trailing half of
             // the first. Writing there leaves column 0 without its partner, and it turns blank: "
             // x#".
             b.setX(1);
         },
         [](Buffer& b) { return ascii(b, "x"); },
         1,
         {" x#", "", ""},
         2,
         0},
        {"ASCII over a leading half blanks the orphaned trailing half",
         [](Buffer& b) {
             wide(b, 2);
             // Column 2 is the leading half of the second character. The "y" replaces it and
             // column 3 is blanked, which the trimmed row text shows as "#y".
             b.setX(2);
         },
         [](Buffer& b) { return ascii(b, "y"); },
         1,
         {"#y", "", ""},
         3,
         0},
        {"margins: a run reaching the right margin continues at the left",
         [](Buffer& b) {
             // Margins are 0-based and inclusive: 2 to 5 gives four columns. "abcd" fills them,
             // then "efg" starts again at column 2 of the next row and leaves x at 5.
             b.marginMode = true;
             b.setMarginLeft(2);
             b.setMarginRight(5);
             b.setX(2);
         },
         [](Buffer& b) { return ascii(b, "abcdefg"); },
         7,
         {"  abcd", "  efg", ""},
         5,
         1},
        {"margins: wide characters in a one-column area are refused",
         [](Buffer& b) {
             // With both margins at 4 no row of the area can ever hold two columns, so wrapping
             // would not help. The run returns 0 and the cursor stays put.
             b.marginMode = true;
             b.setMarginLeft(4);
             b.setMarginRight(4);
             b.setX(4);
         },
         [](Buffer& b) { return wide(b, 1); },
         0,
         {"", "", ""},
         4,
         0},
        {"margin mode off ignores the margins",
         [](Buffer& b) {
             // The margins are stored but marginMode stays off, so the seven letters run straight
             // past column 5.
             b.setMarginLeft(2);
             b.setMarginRight(5);
         },
         [](Buffer& b) { return ascii(b, "abcdefg"); },
         7,
         {"abcdefg", "", ""},
         7,
         0},
        {"insertCharacter in insert mode shifts the row",
         [](Buffer& b) {
             // The row is filled before insert mode goes on, because insertAsciiRun takes nothing
             // in that mode. The "X" then pushes "b" to "i" one column right and "j" drops off the
             // edge.
             ascii(b, "abcdefghij");
             b.insertMode = true;
             b.setX(1);
         },
         [](Buffer& b) {
             b.insertCharacter(narrowCell('X'));
             // insertCharacter's outcome is judged by the screen and cursor alone; -1 matches the
             // -1 in the table and skips the count check.
             return -1;
         },
         -1,
         {"aXbcdefghi", "", ""},
         2,
         0},
        {"insertCharacter in insert mode shifts only up to the right margin",
         [](Buffer& b) {
             // The shift stays within columns 1 to 4: the wide character takes 1 and 2, "b" and
             // "c" move to 3 and 4, "d" and "e" are lost, and "f" onwards keeps its place.
             ascii(b, "abcdefghij");
             b.insertMode = true;
             b.marginMode = true;
             b.setMarginRight(4);
             b.setX(1);
         },
         [](Buffer& b) {
             b.insertCharacter(wideCell());
             return -1;
         },
         -1,
         {"a#bcfghij", "", ""},
         3,
         0},
        {"insertCharacter: wide at the last column with autowrap off is dropped",
         [](Buffer& b) {
             // One column is left and wrapping is off, so the wide character has nowhere to go.
             // Both the "j" and the cursor must stay as they were.
             ascii(b, "abcdefghij");
             b.wraparound = false;
             b.setX(9);
         },
         [](Buffer& b) {
             b.insertCharacter(wideCell());
             return -1;
         },
         -1,
         {"abcdefghij", "", ""},
         9,
         0},
        {"insertCharacter: narrow with autowrap off overwrites the last column",
         [](Buffer& b) {
             // The cursor is left at 10, past the edge, on purpose. With autowrap off the narrow
             // character falls back to column 9, replaces "j" and leaves x at 10 again.
             ascii(b, "abcdefghij");
             b.wraparound = false;
         },
         [](Buffer& b) {
             b.insertCharacter(narrowCell('Z'));
             return -1;
         },
         -1,
         {"abcdefghiZ", "", ""},
         10,
         0},
        {"insertCharacter: wide at the last column wraps",
         [](Buffer& b) { ascii(b, "abcdefghi"); },
         [](Buffer& b) {
             // After nine letters only column 9 is free, so the character wraps and that column
             // stays blank.
             b.insertCharacter(wideCell());
             return -1;
         },
         -1,
         {"abcdefghi", "#", ""},
         2,
         1},
        {"insertCharacter over half a wide character repairs it",
         [](Buffer& b) {
             wide(b, 3);
             // Column 3 is the trailing half of the second of three wide characters. Its leading
             // half in column 2 becomes a blank, while the characters on either side are
             // untouched: "# k#".
             b.setX(3);
         },
         [](Buffer& b) {
             b.insertCharacter(narrowCell('k'));
             return -1;
         },
         -1,
         {"# k#", "", ""},
         4,
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh buffer for each case keeps modes and margins set by one case from leaking into
        // the next.
        auto buffer = makeBuffer(10, 3);
        c.setup(*buffer);
        const int consumed = c.print(*buffer);
        if (c.consumed >= 0) {
            EXPECT_EQ(consumed, c.consumed);
        }
        EXPECT_EQ(screen(*buffer), c.screen);
        EXPECT_EQ(buffer->x(), c.x);
        EXPECT_EQ(buffer->y(), c.y);
    }
}

// Writes three pieces to one row, changing semanticContent before each, and checks that style,
// payload and semantic class come out per cell rather than per line.
TEST(BufferPrintingTest, CellsCarryStylePayloadAndSemanticClass) {
    auto buffer = makeBuffer(10, 2);
    buffer->semanticContent = SemanticContent::input();
    ASSERT_EQ(buffer->insertAsciiRun(bytes("ab"), 7, 9), 2);
    buffer->semanticContent = SemanticContent::output();
    const std::vector<std::uint32_t> scalars{kWide};
    ASSERT_EQ(buffer->insertScalarRun(scalars, 2, 3, 4), 1);
    buffer->semanticContent = SemanticContent::prompt(SemanticPromptKind::continuation);
    // The cell arrives with semantic code 6, but the row below expects 3, that of the continuation
    // prompt set on the buffer: insertCharacter overrides the cell's own code. Style, payload and
    // the protected flag are kept.
    buffer->insertCharacter(PackedCell::make(0, 'c', 5, 0, true, 6, 6));

    struct Expect {
        int col;
        std::uint32_t content;
        std::uint16_t style, payload;
        std::uint8_t widthState, semantic;
    };
    const BufferLine& line = buffer->lines()[0];
    // Column 3 is the trailing half of the wide character: its content is 0 and its width state 2,
    // yet it repeats the style 3, payload 4 and semantic code 6 of the leading half.
    for (const auto& e :
         {Expect{0, 'a', 7, 9, 0, 5}, Expect{1, 'b', 7, 9, 0, 5}, Expect{2, kWide, 3, 4, 1, 6},
          Expect{3, 0, 3, 4, 2, 6}, Expect{4, 'c', 5, 6, 0, 3}}) {
        SCOPED_TRACE(e.col);
        const PackedCell cell = line.cells()[e.col];
        EXPECT_EQ(cell.tag(), PackedCell::tagScalar);
        EXPECT_EQ(cell.content(), e.content);
        EXPECT_EQ(cell.attributeIndex(), e.style);
        EXPECT_EQ(cell.payloadCode(), e.payload);
        EXPECT_EQ(cell.widthStateCode(), e.widthState);
        EXPECT_EQ(cell.semanticContentCode(), e.semantic);
    }
    EXPECT_TRUE(line.cells()[4].isProtected());
    // Two ASCII cells, two halves of the wide character and one more narrow cell make five.
    EXPECT_EQ(line.usedLength(), 5);
}

// The wide character has style 12 and the "x" written over its trailing half has style 0. The
// blank left in column 0 must keep 12, so repairing a split character does not change the look of
// the neighbouring column.
TEST(BufferPrintingTest, SeamBlankingKeepsTheAttributeOfTheBlankedHalf) {
    auto buffer = makeBuffer(10, 1);
    const std::vector<std::uint32_t> scalars{kWide};
    buffer->insertScalarRun(scalars, 2, 12, 0);
    buffer->setX(1);
    ascii(*buffer, "x");
    const PackedCell blanked = buffer->lines()[0].cells()[0];
    EXPECT_EQ(blanked.content(), 0u);
    EXPECT_FALSE(blanked.hasWidthStateBits());
    EXPECT_EQ(blanked.attributeIndex(), 12);
}

// The generation is read again before each of the three writes, so each printing call has to raise
// it by itself and cannot pass on an earlier increase.
TEST(BufferPrintingTest, EveryWriteRaisesTheLineGeneration) {
    auto buffer = makeBuffer(10, 2);
    auto generation = buffer->lines()[0].generation();
    ascii(*buffer, "a");
    EXPECT_GT(buffer->lines()[0].generation(), generation);
    generation = buffer->lines()[0].generation();
    wide(*buffer, 1);
    EXPECT_GT(buffer->lines()[0].generation(), generation);
    generation = buffer->lines()[0].generation();
    buffer->insertCharacter(narrowCell('b'));
    EXPECT_GT(buffer->lines()[0].generation(), generation);
}

// Both rows get an image but printing touches row 0 alone, so the test sees that the images go
// there and that the neighbouring row keeps its own.
TEST(BufferPrintingTest, PrintingOnALineDropsItsImages) {
    using Print = std::function<void(Buffer&)>;
    const std::pair<const char*, Print> prints[] = {
        {"ascii", [](Buffer& b) { ascii(b, "a"); }},
        {"scalar", [](Buffer& b) { wide(b, 1); }},
        {"character", [](Buffer& b) { b.insertCharacter(narrowCell('a')); }},
    };
    for (const auto& [name, print] : prints) {
        SCOPED_TRACE(name);
        auto buffer = makeBuffer(10, 2);
        buffer->lines()[0].attach(std::make_shared<TerminalImage>());
        buffer->lines()[1].attach(std::make_shared<TerminalImage>());
        // The images were attached straight to the lines, so the buffer's count is brought up to
        // date first. Printing must then take it from 2 to 1.
        buffer->recalculateLinesWithImagesCount();
        print(*buffer);
        EXPECT_FALSE(buffer->lines()[0].hasImages());
        EXPECT_TRUE(buffer->lines()[1].hasImages());
        EXPECT_EQ(buffer->linesWithImagesCount(), 1);
    }
}

// A digit in column 0 of each row shows which rows moved. The region covers rows 1 and 2, so "0"
// and "3" must stay where they are throughout.
TEST(BufferPrintingTest, WrapInsideTheScrollRegionCarriesBidiAndScrollsOnlyTheRegion) {
    auto buffer = makeBuffer(4, 4);
    for (int row = 0; row < 4; ++row) {
        buffer->setX(0);
        buffer->setY(row);
        ascii(*buffer, std::string(1, static_cast<char>('0' + row)));
    }
    const BidiPresentationState rtl(BidiSupportMode::explicit_, false, BidiDirection::rightToLeft,
                                    false);
    buffer->setScrollTop(1);
    buffer->setScrollBottom(2);

    // Above the bottom of the region: the next row is marked wrapped and
    // takes the state of the row it continues.
    buffer->lines()[1].setBidiState(rtl);
    buffer->setX(0);
    buffer->setY(1);
    ascii(*buffer, "abcde");
    EXPECT_EQ(buffer->y(), 2);
    EXPECT_TRUE(buffer->lines()[2].isWrapped());
    EXPECT_EQ(buffer->lines()[2].bidiState(), rtl);

    // At the bottom of the region: the region scrolls, the cursor row stays.
    ascii(*buffer, "fghij");
    // "fgh" completes row 2 as "efgh", and the wrap before "i" scrolls the region: "efgh" moves up
    // over "abcd" and "ij" lands on the emptied row 2.
    EXPECT_EQ(screen(*buffer), (std::vector<std::string>{"0", "efgh", "ij", "3"}));
    EXPECT_EQ(buffer->y(), 2);
    EXPECT_EQ(buffer->x(), 2);
    EXPECT_TRUE(buffer->lines()[2].isWrapped());
    EXPECT_EQ(buffer->lines()[2].bidiState(), rtl);
    // A scroll confined to a region that starts below the top row adds nothing to the scrollback,
    // so the viewport does not move.
    EXPECT_EQ(buffer->yBase(), 0);
}

TEST(BufferPrintingTest, WrapAtTheBottomGoesThroughTheHost) {
    // Records each request and then passes it on to Buffer::scroll, since the printing call leaves
    // the actual scrolling to the host once one is set. Declared before the buffer, it is
    // destroyed after it, so the `terminal` pointer stays valid.
    struct RecordingHost final : BufferHost {
        void scroll(Buffer& buffer, bool isWrapped) override {
            calls.push_back(isWrapped);
            buffer.scroll(isWrapped);
        }
        std::vector<bool> calls;
    } host;
    auto buffer = makeBuffer(4, 2);
    buffer->terminal = &host;
    ascii(*buffer, "abcdefghijk");
    // Eleven characters on four columns wrap twice, but the first wrap just moves from row 0 to
    // row 1. The second one, at the bottom, reaches the host, with isWrapped set.
    EXPECT_EQ(host.calls, (std::vector<bool>{true}));
    EXPECT_EQ(screen(*buffer), (std::vector<std::string>{"efgh", "ijk"}));
    EXPECT_EQ(buffer->yBase(), 1);
}

// Once the ring is full, scrolling should recycle the lines it drops instead of allocating new
// ones. The test compares the addresses of the 15 lines before and after printing another 20 rows.
TEST(BufferPrintingTest, ScrollingWithFullScrollbackReusesLineObjects) {
    auto buffer = std::make_unique<Buffer>(20, 5, 8, 10);
    buffer->fillViewportRows();
    std::string text;
    for (int i = 0; i < 400; ++i)
        text += static_cast<char>('a' + i % 26);
    ascii(*buffer, text);  // fills the ring of 15
    ASSERT_TRUE(buffer->lines().isFull());
    std::vector<const BufferLine*> before;
    for (int i = 0; i < 15; ++i)
        before.push_back(&buffer->lines()[i]);
    ascii(*buffer, text);
    std::vector<const BufferLine*> after;
    for (int i = 0; i < 15; ++i)
        after.push_back(&buffer->lines()[i]);
    // Scrolling rotates the lines through the ring, so their order differs; sorting compares them
    // as a set.
    std::sort(before.begin(), before.end());
    std::sort(after.begin(), after.end());
    EXPECT_EQ(before, after);
    // 800 characters on 20 columns make 40 rows, of which the ring keeps 15.
    EXPECT_EQ(buffer->totalLinesTrimmed(), 40 - 15);
    // The last two rows of 800 characters on 20 columns.
    EXPECT_EQ(rowText(*buffer, 4), text.substr(380, 20));
}

// The fast runs and the single-cell path write the same screen, whatever the
// position, the margins and the autowrap mode.
TEST(BufferPrintingTest, RunsMatchTheSingleCellPath) {
    // The fixed seed repeats the same sequence on every run, so the round number in a failure
    // trace is enough to find it again.
    std::mt19937 random(7);
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(round);
        auto fast = makeBuffer(12, 4);
        auto slow = makeBuffer(12, 4);
        const bool margins = pick(3) == 0;
        const bool wrap = pick(4) != 0;
        // The area is two to seven columns wide and ends at column 10 at most, so it fits the
        // 12-column buffer and has room for a wide character.
        const int left = pick(5), right = left + 1 + pick(6);
        for (Buffer* b : {fast.get(), slow.get()}) {
            b->wraparound = wrap;
            b->marginMode = margins;
            b->setMarginLeft(left);
            b->setMarginRight(right);
        }
        // The steps of a round share their buffers, so later writes land on wide characters left
        // by earlier ones and cut some in half.
        for (int step = 0; step < 6; ++step) {
            // x can be 12, one past the last column, which is where a full row leaves the cursor.
            const int x = pick(13), y = pick(4);
            for (Buffer* b : {fast.get(), slow.get()}) {
                b->setX(x);
                b->setY(y);
            }
            const int length = pick(30);
            if (pick(2) == 0) {
                std::string run;
                for (int i = 0; i < length; ++i)
                    run += static_cast<char>('a' + pick(26));
                // The run may stop early, for instance at the edge with autowrap off. The
                // remainder goes through insertCharacter, because the single-cell path keeps
                // overwriting the last column there and the two screens would otherwise differ.
                const int consumed = ascii(*fast, run);
                for (int i = consumed; i < length; ++i)
                    fast->insertCharacter(narrowCell(static_cast<std::uint8_t>(run[i])));
                for (char c : run)
                    slow->insertCharacter(narrowCell(static_cast<std::uint8_t>(c)));
            } else {
                std::vector<std::uint32_t> run;
                for (int i = 0; i < length; ++i)
                    run.push_back(0x4E00 + static_cast<std::uint32_t>(pick(50)));
                const int consumed = fast->insertScalarRun(run, 2, 0, 0);
                for (int i = consumed; i < length; ++i)
                    fast->insertCharacter(wideCell(run[i]));
                for (auto c : run)
                    slow->insertCharacter(wideCell(c));
            }
            // Fatal checks, because once the buffers diverge the following steps would start from
            // different states and report noise.
            ASSERT_EQ(fast->x(), slow->x());
            ASSERT_EQ(fast->y(), slow->y());
            ASSERT_EQ(fast->yBase(), slow->yBase());
            // Goes over every line kept, scrollback included, and compares whole cells, so a stray
            // half or a wrong style shows up even where the text looks the same.
            for (int i = 0; i < fast->lines().count(); ++i) {
                for (int col = 0; col < 12; ++col) {
                    ASSERT_EQ(fast->lines()[i].cells()[col], slow->lines()[i].cells()[col])
                        << "line " << i << " col " << col;
                }
                ASSERT_EQ(fast->lines()[i].isWrapped(), slow->lines()[i].isWrapped());
            }
        }
    }
}

}  // namespace
}  // namespace tervix
