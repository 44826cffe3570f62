/*
 * Drives a terminal line through its life: built, written, shifted, copied, recycled and moved to
 * another cell arena. A line holds packed words that are decoded through its arena, plus a tail
 * blank, a used length, a generation counter, semantic marks and images. Many tests draw a line
 * with makeLine, make one edit, read it back with picture and check the counters beside the text.
 * Behind them stands one rule: cells from the used length on equal the tail blank, which lets
 * recycle clear only the written prefix.
 */
#include "tervix/core/storage/buffer_line.h"

#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tervix/core/storage/tests/test_line_owner.h"

namespace tervix {
namespace {

using CellColor = Attribute::Color;
using testing_support::TestLineOwner;

const Attribute kRed(CellColor::ansi256(1), CellColor::defaultColor(), CharacterStyle::none);

// Each call gives a separate arena, so lines made without an explicit one may number the same
// attribute differently. Tests that copy cell ranges between two lines pass one shared arena.
std::shared_ptr<CellArena> newArena() {
    return std::make_shared<CellArena>(CellArena::defaultCapacity, CellArena::defaultCapacity);
}

// Writes a line from a picture: lower-case letters and digits are narrow
// cells, an upper-case letter is a wide character (two cells, red), '.' is
// a null cell.
std::shared_ptr<BufferLine> makeLine(std::string_view picture, int cols,
                                     std::shared_ptr<CellArena> arena = newArena()) {
    // The line starts as null cells with a used length of 0. A '.' only moves the column and never
    // calls set, so trailing dots or a short picture do not raise the used length: "ab" on 6
    // columns leaves it at 2.
    auto line = std::make_shared<BufferLine>(cols, PackedCell(), PackedCell(), false,
                                             BidiPresentationState(), std::move(arena));
    int col = 0;
    for (const char ch : picture) {
        if (ch == '.') {
            ++col;
        } else if (std::isupper(static_cast<unsigned char>(ch))) {
            // A wide character must be written as a width 2 cell followed by a cell of code 0 and
            // width 0, which the line recognises as the trailing half.
            line->set(col, CharData(kRed, ch, 2));
            line->set(col + 1, CharData(kRed, 0, 0));
            col += 2;
        } else {
            line->set(col, CharData(Attribute(), ch, 1));
            ++col;
        }
    }
    return line;
}

// The picture of a line: '_' a trailing half, '.' an empty cell.
std::string picture(const BufferLine& line) {
    std::string out;
    for (int i = 0; i < line.count(); ++i) {
        const PackedCell cell = line.cells()[i];
        // The trailing test comes first because a trailing half was written with code 0 too and
        // could otherwise pass for an empty cell.
        if (cell.isWideTrailing()) {
            out += '_';
        } else if (cell.tag() == PackedCell::tagScalar && cell.content() == 0) {
            out += '.';
        } else {
            out += line.arena()->text(cell);
        }
    }
    return out;
}

PackedCell dash(const BufferLine& line) {
    // Packed through the line's own arena because attribute indexes are local to an arena. pack
    // gives an empty optional for a value it cannot encode; '-' with the default attribute does
    // pack.
    return *line.arena()->pack(CharData(Attribute(), '-', 1));
}

TEST(BufferLineTest, ConstructionDecidesUsedLengthAndTail) {
    const BufferLine blank(80);
    EXPECT_EQ(blank.count(), 80);
    EXPECT_EQ(blank.usedLength(), 0);
    EXPECT_EQ(blank.tailBlankCell(), PackedCell(0));
    EXPECT_EQ(blank.getTrimmedLength(), 0);
    EXPECT_EQ(blank.generation(), 0u);
    EXPECT_EQ(blank.translateToString(true), "");
    // Untrimmed text covers the full width, with one NUL for each null cell.
    EXPECT_EQ(blank.translateToString(false), std::string(80, '\0'));

    const BufferLine letters(80, CharData(Attribute(), 'E', 1));
    EXPECT_EQ(letters.usedLength(), 80);
    EXPECT_EQ(letters.tailBlankCell(), PackedCell(0));
    EXPECT_EQ(letters.translateToString(true), std::string(80, 'E'));

    // A blank on a palette background is still blank: nothing was written.
    const Attribute onBlue(CellColor::defaultColor(), CellColor::ansi256(4), CharacterStyle::none);
    const BufferLine coloured(10, CharData(onBlue, 0, 1));
    EXPECT_EQ(coloured.usedLength(), 0);
    // A blank on a palette background packs with tag 2 and the colour, here 4, as its content; the
    // attribute index stays 0. The used length is 0 because the cells equal the tail blank, while
    // hasContent reports the visible colour and the trimmed length looks for text only.
    EXPECT_EQ(coloured.tailBlankCell(), PackedCell::make(2, 4, 0, 0, false, 0, 0));
    EXPECT_TRUE(coloured.hasContent(3));
    EXPECT_EQ(coloured.getTrimmedLength(), 0);

    // The raw word 128 reads as a space. Used length is measured against the tail blank and not by
    // text, so five spaces equal to that blank still give 0.
    const BufferLine packed(5, PackedCell(128), PackedCell(128), true, BidiPresentationState(),
                            newArena());
    EXPECT_EQ(packed.usedLength(), 0);
    EXPECT_TRUE(packed.isWrapped());
    EXPECT_EQ(packed.translateToString(), "     ");
}

TEST(BufferLineTest, SubscriptReadsAndWritesCells) {
    auto line = makeLine("ab", 4);
    EXPECT_EQ(line->usedLength(), 2);
    EXPECT_EQ(line->operator[](1).code, 'b');
    EXPECT_EQ(line->operator[](99).code, 0) << "past the end reads the last cell";

    line->set(3, CharData(kRed, 'z', 1));
    // Writing column 3 shows which cell index 99 is clamped to: count - 1.
    EXPECT_EQ(line->operator[](99).code, 'z');
    EXPECT_EQ(line->operator[](3).attribute, kRed);

    const auto before = line->generation();
    ::testing::internal::CaptureStdout();
    // Column 7 of a 4-column line is clamped to 3, so 'q' overwrites 'z', the used length stays 4
    // and the generation rises by exactly one. The notice goes to standard output, so capturing
    // has to start before the call.
    line->set(7, CharData(Attribute(), 'q', 1));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "BufferLine: You passed an index out of range, adjusting to prevent crash, but you "
              "should debug\n");
    EXPECT_EQ(picture(*line), "ab.q");
    EXPECT_EQ(line->usedLength(), 4);
    EXPECT_EQ(line->generation(), before + 1);

    // A value that cannot be packed is not stored.
    line->set(0, CharData(Attribute(), 0xD800, 1));
    EXPECT_EQ(picture(*line), "ab.q");
}

TEST(BufferLineTest, TrimmedLengthAndText) {
    auto wide = makeLine("...W", 80);
    // Three null cells plus a width of 2 make 5: the trimmed length includes the trailing half.
    // The last argument of the calls below decides whether that half is skipped or adds a NUL of
    // its own.
    EXPECT_EQ(wide->getTrimmedLength(), 5);
    EXPECT_EQ(wide->translateToString(true, 0, -1, true), std::string(3, '\0') + "W");
    EXPECT_EQ(wide->translateToString(true, 0, -1, false), std::string(3, '\0') + "W" + '\0');
    // Starting on the trailing half skips it.
    EXPECT_EQ(wide->translateToString(false, 4, 6, true), std::string(1, '\0'));

    auto text = makeLine("hello world", 20);
    struct Case {
        bool trimRight;
        int start;
        int end;
        std::string text;
    };
    // The end is exclusive and -1 means the end of the line, so 2 to 4 gives "ll". A trimmed range
    // past the 11 written columns is empty, while an untrimmed one gives NULs: 9 to 13 yields l, d
    // and two NULs. An end before the start gives an empty string and no failure.
    const Case cases[] = {
        {true, 0, -1, "hello world"},
        {true, 6, -1, "world"},
        {true, 2, 4, "ll"},
        {true, 15, 18, ""},
        {false, 9, 13, std::string("ld") + '\0' + '\0'},
        {false, 5, 5, ""},
        {false, 7, 3, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(text->translateToString(c.trimRight, c.start, c.end), c.text)
            << c.start << ".." << c.end;
    }

    const auto upper = [](const CharData& cell) {
        return std::string(1, static_cast<char>(std::toupper(cell.code)));
    };
    // There are two converter slots, one returning UTF-32 text and one returning bytes; {} leaves
    // the first unset so that the second is used.
    EXPECT_EQ(text->translateToString(true, 0, 5, false, {}, upper), "HELLO");
    const auto stars = [](const CharData&) { return std::u32string(U"*"); };
    EXPECT_EQ(text->translateToString(true, 0, 3, false, stars), "***");

    // A cluster counts as content and gives all its scalars.
    auto arena = newArena();
    BufferLine cluster(6, std::nullopt, false, BidiPresentationState(), arena);
    CharData e;
    e.setCharacter(U"e\u0301", 1);
    cluster.set(2, e);
    EXPECT_EQ(cluster.getTrimmedLength(), 3);
    // One cell yields two scalars here, so the length of the text is no column count.
    EXPECT_EQ(cluster.translateToString(true, 2), "e\u0301");
}

TEST(BufferLineTest, ContentTest) {
    auto arena = newArena();
    BufferLine line(6, std::nullopt, false, BidiPresentationState(), arena);
    line.set(1, CharData(Attribute(), 'a', 1));
    line.set(2, CharData(Attribute::empty, 0, 1));
    line.set(3, CharData(Attribute(CellColor::defaultColor(), CellColor::trueColor(1, 2, 3),
                                   CharacterStyle::none),
                         0, 1));
    line.set(4,
             CharData(Attribute(CellColor::defaultColor(), CellColor::defaultColor(),
                                CharacterStyle::none, UnderlineStyle::none, CellColor::ansi256(1)),
                      0, 1));
    // Columns 0 and 5 were never written. The others count because of a letter, an inverted
    // background, a true-colour background and, in column 4, an underline colour alone although no
    // underline is drawn.
    const bool expected[] = {false, true, true, true, true, false};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(line.hasContent(i), expected[i]) << i;
    EXPECT_TRUE(line.hasAnyContent());
    EXPECT_FALSE(BufferLine(4).hasAnyContent());
    // Only the letter is text.
    EXPECT_EQ(line.getTrimmedLength(), 2);
}

TEST(BufferLineTest, InsertCellsRepairsSeams) {
    struct Case {
        const char* name;
        const char* before;
        int cols;
        int pos;
        int n;
        int rightMargin;
        const char* after;
    };
    // Cells from pos to rightMargin move right by n, those pushed past the margin are lost, and a
    // wide character cut at either end loses both halves. In the second row W fills columns 1 and
    // 2; inserting at 2 empties both, so its trailing half arrives in column 3 as '.'. The count
    // is limited to the space left, 7 for pos 3, and pos 12 becomes 12 % 10 = 2.
    const Case cases[] = {
        {"plain", "abcdefghij", 10, 2, 3, 9, "ab---cdefg"},
        {"cuts a wide character at pos", "aWbcdefgh", 10, 2, 1, 9, "a.-.bcdefg"},
        {"pushes a wide character past the margin", "abcdefghW", 10, 0, 1, 9, "-abcdefgh."},
        {"wide character straddles the margin", "abcdefgWj", 10, 0, 1, 7, "-abcdefg.j"},
        {"more than fits", "abcdefghij", 10, 3, 20, 9, "abc-------"},
        {"position taken modulo the span", "abcdefghij", 10, 12, 1, 9, "ab-cdefghi"},
        {"cells past the margin stay", "abcdefghijklmnopqrst", 20, 2, 3, 9, "ab---cdefgklmnopqrst"},
    };
    for (const auto& c : cases) {
        auto line = makeLine(c.before, c.cols);
        const auto before = line->generation();
        line->insertPackedCells(c.pos, c.n, c.rightMargin, dash(*line));
        EXPECT_EQ(picture(*line), c.after) << c.name;
        EXPECT_GT(line->generation(), before);
        // Each picture fills its line, so the used length starts at the count and must not drop,
        // even where the last cell ends up empty.
        EXPECT_EQ(line->usedLength(), line->count());
    }
    // A repaired half keeps its colours.
    auto line = makeLine("aWbcdefgh", 10);
    line->insertPackedCells(2, 1, 9, dash(*line));
    EXPECT_EQ(line->operator[](1).attribute, kRed);
    EXPECT_EQ(line->operator[](1).widthStateCode, 0);
}

TEST(BufferLineTest, DeleteCellsRepairsSeams) {
    struct Case {
        const char* name;
        const char* before;
        int cols;
        int pos;
        int n;
        int rightMargin;
        const char* after;
    };
    // Deletion closes the gap from the right and fills up to the margin. In the straddling row W
    // sits in columns 7 and 8 with the margin at 7: both halves are emptied, column 7 moves to 6,
    // the fill lands in 7, and column 8 stays empty outside the span.
    const Case cases[] = {
        {"plain", "abcdefghij", 10, 2, 3, 9, "abfghij---"},
        {"cuts a wide character at pos", "aWbcdefgh", 10, 2, 1, 9, "a.bcdefgh-"},
        {"deletes the leading half", "abcWdefgh", 10, 3, 1, 9, "abc.defgh-"},
        {"more than the span", "abcdefghij", 10, 0, 100, 9, "----------"},
        {"wide character straddles the margin", "abcdefgWj", 10, 0, 1, 7, "bcdefg.-.j"},
        // Only the shifted span is repaired: a wide character beyond the
        // margin is left whole even when pos + n lands on it.
        {"seam beyond the margin", "abcdefghijkWmnopqrs", 20, 0, 12, 9, "----------kW_mnopqrs"},
    };
    for (const auto& c : cases) {
        auto line = makeLine(c.before, c.cols);
        line->deletePackedCells(c.pos, c.n, c.rightMargin, dash(*line));
        EXPECT_EQ(picture(*line), c.after) << c.name;
        EXPECT_EQ(line->usedLength(), line->count());
    }
}

TEST(BufferLineTest, FillAndReplaceTrackUsedLength) {
    struct Case {
        const char* name;
        std::function<void(BufferLine&, PackedCell)> edit;
        const char* after;
        int usedLength;
    };
    // fill takes a start and a length, replacePackedCells a start and an exclusive end. fill(f, 3,
    // 2) writes columns 3 and 4 and raises the used length to 5; an end of 99 is cut to 6. The
    // used length is an upper bound: the reversed range 5 to 4 writes nothing yet raises it from 2
    // to 4.
    const Case cases[] = {
        {"fill all", [](BufferLine& l, PackedCell f) { l.fill(f); }, "------", 6},
        {"fill a range", [](BufferLine& l, PackedCell f) { l.fill(f, 3, 2); }, "ab.--.", 5},
        {"replace a range", [](BufferLine& l, PackedCell f) { l.replacePackedCells(1, 3, f); },
         "a--...", 3},
        {"replace past the end",
         [](BufferLine& l, PackedCell f) { l.replacePackedCells(4, 99, f); }, "ab..--", 6},
        {"empty replace still raises used length",
         [](BufferLine& l, PackedCell f) { l.replacePackedCells(5, 4, f); }, "ab....", 4},
    };
    for (const auto& c : cases) {
        auto line = makeLine("ab", 6);
        c.edit(*line, dash(*line));
        EXPECT_EQ(picture(*line), c.after) << c.name;
        EXPECT_EQ(line->usedLength(), c.usedLength) << c.name;
    }
    // The CharData forms pack first and store nothing they cannot pack.
    auto line = makeLine("ab", 6);
    line->fill(CharData(Attribute(), 0xDFFF, 1));
    line->fill(CharData(Attribute(), 'x', 1), 0, 1);
    EXPECT_EQ(picture(*line), "xb....");
}

TEST(BufferLineTest, SeamRepair) {
    struct Case {
        const char* name;
        const char* before;
        int col;
        const char* after;
        bool changed;
    };
    // The column names the boundary on its left. With W in columns 3 and 4, only boundary 4 lies
    // between its halves. Column 0 has no left neighbour and column 5 equals the count, so both
    // ends of the line are valid arguments.
    const Case cases[] = {
        {"cut between the halves", "...W", 4, ".....", true},
        {"boundary before the character", "...W", 3, "...W_", false},
        {"boundary after the character", "...W", 5, "...W_", false},
        {"column 0", "W", 0, "W_...", false},
        {"leading half cut by the line's end", "....a", 5, "....a", false},
    };
    for (const auto& c : cases) {
        auto line = makeLine(c.before, 5);
        const auto before = line->generation();
        line->repairWideSeam(c.col);
        EXPECT_EQ(picture(*line), c.after) << c.name;
        // The generation moves only if a cell was cleared, so a repair at an uncut boundary does
        // not mark the line as changed.
        EXPECT_EQ(line->generation() != before, c.changed) << c.name;
    }
    // A leading half in the last column has no trailing half to clear.
    auto line = makeLine("", 3);
    line->set(2, CharData(kRed, 'W', 2));
    line->repairWideSeam(3);
    EXPECT_EQ(picture(*line), "...");
}

TEST(BufferLineTest, SeamRepairBeforeAWrite) {
    // start and last are both inclusive, and only the half outside that range is cleared; the half
    // inside is left for the coming write to replace. Writing column 2 empties W in column 1, and
    // writing column 4 empties column 5. With a cell count of 5, column 5 is out of reach and
    // keeps its trailing half.
    struct Case {
        const char* name;
        int start;
        int last;
        int cellCount;
        const char* after;
    };
    // Line "aWbXc": a W _ b X _ c
    const Case cases[] = {
        {"write starts on a trailing half", 2, 2, 7, "a._bX_c"},
        {"write ends on a leading half", 4, 4, 7, "aW_bX.c"},
        {"both ends", 2, 4, 7, "a._bX.c"},
        {"trailing half beyond the given width", 4, 4, 5, "aW_bX_c"},
        {"nothing cut", 3, 3, 7, "aW_bX_c"},
    };
    for (const auto& c : cases) {
        auto line = makeLine("aWbXc", 7);
        const auto before = line->generation();
        // The old contents of both end cells are passed in, so the repair has to run before they
        // are overwritten.
        line->repairSeamsForWriteSlow(c.start, line->cells()[c.start], c.last,
                                      line->cells()[c.last], c.cellCount);
        EXPECT_EQ(picture(*line), c.after) << c.name;
        EXPECT_EQ(line->generation() != before, std::string(c.after) != "aW_bX_c") << c.name;
    }
}

TEST(BufferLineTest, ResizeKeepsCellsAndClampsMarks) {
    auto line = makeLine("abcdef", 6);
    line->setSemanticMark(SemanticPromptKind::initial, 5, 1);
    auto before = line->generation();
    // Resizing to the current width must not look like a change.
    line->resize(6, dash(*line));
    EXPECT_EQ(line->generation(), before);

    line->resize(9, dash(*line));
    EXPECT_EQ(picture(*line), "abcdef---");
    EXPECT_EQ(line->semanticMarks()[0].column, 5);
    // Shrinking keeps the mark but pulls it from column 5 to the last remaining column, 2, and
    // cuts the used length to the new width.
    line->resize(3, dash(*line));
    EXPECT_EQ(picture(*line), "abc");
    EXPECT_EQ(line->semanticMarks()[0].column, 2);
    EXPECT_EQ(line->usedLength(), 3);
    EXPECT_GT(line->generation(), before);
}

TEST(BufferLineTest, PropertyWritesRaiseTheGenerationOnlyOnChange) {
    BufferLine line(4);
    struct Case {
        const char* name;
        std::function<void(BufferLine&)> write;
        bool changes;
    };
    BidiPresentationState rtl;
    rtl.fallbackDirection = BidiDirection::rightToLeft;
    // The rows run in order on one line and depend on it: each "same" row repeats the value stored
    // by the row before it, and there are images to remove only after the attach row. The clamp to
    // 4 finds a mark in column 1 and leaves it alone.
    const Case cases[] = {
        {"wrap flag", [](BufferLine& l) { l.setIsWrapped(true); }, true},
        {"same wrap flag", [](BufferLine& l) { l.setIsWrapped(true); }, false},
        {"bidi state", [&](BufferLine& l) { l.setBidiState(rtl); }, true},
        {"same bidi state", [&](BufferLine& l) { l.setBidiState(rtl); }, false},
        {"render mode",
         [](BufferLine& l) { l.setRenderMode(BufferLine::RenderLineMode::doubledTop); }, true},
        {"same render mode",
         [](BufferLine& l) { l.setRenderMode(BufferLine::RenderLineMode::doubledTop); }, false},
        {"group", [](BufferLine& l) { l.setSemanticHardContinuationGroup(7); }, true},
        {"same group", [](BufferLine& l) { l.setSemanticHardContinuationGroup(7); }, false},
        {"marks",
         [](BufferLine& l) {
             l.setSemanticMarks({{SemanticPromptKind::right, 1, 2}});
         },
         true},
        {"same marks",
         [](BufferLine& l) {
             l.setSemanticMarks({{SemanticPromptKind::right, 1, 2}});
         },
         false},
        {"no images to remove", [](BufferLine& l) { l.removeImages(); }, false},
        {"attach an image", [](BufferLine& l) { l.attach(std::make_shared<TerminalImage>()); },
         true},
        {"remove images", [](BufferLine& l) { l.removeImages(); }, true},
        {"marks shift by 0", [](BufferLine& l) { l.marksShift(0, 0, 3); }, false},
        {"marks clamp with nothing to clamp", [](BufferLine& l) { l.marksClampTo(4); }, false},
        {"a cell", [](BufferLine& l) { l.set(0, CharData(Attribute(), 'a', 1)); }, true},
    };
    for (const auto& c : cases) {
        const auto before = line.generation();
        c.write(line);
        EXPECT_EQ(line.generation() != before, c.changes) << c.name;
    }
}

TEST(BufferLineTest, Marks) {
    BufferLine line(20);
    line.setSemanticMark(SemanticPromptKind::initial, 9, 1);
    line.setSemanticMark(SemanticPromptKind::right, 2, 1);
    line.setSemanticMark(SemanticPromptKind::initial, 5, 3);
    // The second initial mark replaces the one in column 9, since a line keeps one mark per kind,
    // and the list is ordered by column, not by insertion.
    const std::vector<SemanticMark> expected{{SemanticPromptKind::right, 2, 1},
                                             {SemanticPromptKind::initial, 5, 3}};
    EXPECT_EQ(line.semanticMarks(), expected);

    struct Case {
        int from;
        int by;
        int rightMargin;
        std::vector<int> columns;
    };
    // The range both selects the marks and bounds the result. With from 0, by 5 and margin 4, the
    // mark in column 2 would go to 7 and stops at 4, while the mark in column 5 is outside and
    // stays.
    const Case cases[] = {
        {2, 3, 9, {5, 8}},   // both move right
        {3, 3, 9, {2, 8}},   // the mark before `from` stays
        {2, 10, 9, {9, 9}},  // stop at the margin
        {2, -4, 9, {2, 2}},  // stop at `from`
        {0, 5, 4, {4, 5}},   // only marks inside from ... rightMargin move
    };
    for (const auto& c : cases) {
        BufferLine copy(line);
        copy.marksShift(c.from, c.by, c.rightMargin);
        std::vector<int> columns;
        for (const auto& mark : copy.semanticMarks())
            columns.push_back(mark.column);
        EXPECT_EQ(columns, c.columns) << c.from << " by " << c.by;
    }

    BufferLine clamped(line);
    // The argument is a width, so the highest allowed column is 2 and both marks may share it. A
    // width of 0 leaves no column and removes them.
    clamped.marksClampTo(3);
    EXPECT_EQ(clamped.semanticMarks()[1].column, 2);
    clamped.marksClampTo(0);
    EXPECT_TRUE(clamped.semanticMarks().empty());

    // Insertions and deletions carry marks along within the margin.
    BufferLine edited(20);
    for (int col = 2; col <= 9; col += 7) {
        edited.setSemanticMark(col == 2 ? SemanticPromptKind::initial : SemanticPromptKind::right,
                               col, 1);
    }
    // The mark in 2 moves to 5; the one in 9 would reach 12 and stops at the margin. The deletion
    // below then moves both back by 4, to 1 and 5.
    edited.insertPackedCells(2, 3, 9, PackedCell());
    EXPECT_EQ(edited.semanticMarks()[0].column, 5);
    EXPECT_EQ(edited.semanticMarks()[1].column, 9);
    edited.deletePackedCells(0, 4, 9, PackedCell());
    EXPECT_EQ(edited.semanticMarks()[0].column, 1);
    EXPECT_EQ(edited.semanticMarks()[1].column, 5);
}

TEST(BufferLineTest, RecycleMakesTheSameObjectBlank) {
    auto line = makeLine("hello", 8);
    line->setIsWrapped(true);
    line->setRenderMode(BufferLine::RenderLineMode::doubleWidth);
    line->setSemanticMark(SemanticPromptKind::initial, 1, 4);
    line->setSemanticHardContinuationGroup(4);
    line->attach(std::make_shared<TerminalImage>());
    const auto identity = line->renderIdentity();
    const auto generation = line->generation();

    BidiPresentationState explicitState;
    explicitState.supportMode = BidiSupportMode::explicit_;
    const PackedCell blank = PackedCell::make(2, 3, 0, 0, false, 0, 0);
    // The result is true here, where the new blank differs from the old tail blank, and false
    // below, where it is the same. With a changed blank the cells that were never written need
    // rewriting too, as the loop over the full width checks.
    EXPECT_TRUE(line->recycle(blank, false, explicitState));
    EXPECT_EQ(line->recycleGeneration(), 1u);
    EXPECT_GT(line->generation(), generation);
    // The object keeps its identity through a recycle, so identity alone does not tell old content
    // from new; the generation and the recycle count do.
    EXPECT_EQ(line->renderIdentity(), identity);
    EXPECT_FALSE(line->hasImages());
    EXPECT_TRUE(line->semanticMarks().empty());
    EXPECT_FALSE(line->semanticHardContinuationGroup());
    EXPECT_EQ(line->renderMode(), BufferLine::RenderLineMode::single);
    EXPECT_FALSE(line->isWrapped());
    EXPECT_EQ(line->bidiState(), explicitState);
    EXPECT_EQ(line->usedLength(), 0);
    EXPECT_EQ(line->tailBlankCell(), blank);
    for (int i = 0; i < line->count(); ++i)
        EXPECT_EQ(line->cells()[i], blank);

    // Recycled again with the same blank, only the written prefix is dirty.
    line->set(2, CharData(Attribute(), 'x', 1));
    EXPECT_FALSE(line->recycle(blank, true, BidiPresentationState()));
    EXPECT_EQ(line->recycleGeneration(), 2u);
    for (int i = 0; i < line->count(); ++i)
        EXPECT_EQ(line->cells()[i], blank);
    EXPECT_TRUE(line->isWrapped());
}

TEST(BufferLineTest, CopyOfALineIsANewObject) {
    auto line = makeLine("ab", 4);
    line->setSemanticMark(SemanticPromptKind::initial, 0, 1);
    line->attach(std::make_shared<TerminalImage>());
    TestLineOwner owner(4);
    line->setOwningBufferRef(owner.ref);
    const BufferLine copy(*line);
    // A copy is a new thing to render: new identity, generation back at 0 and no owner. It shares
    // the arena, so the copied words decode unchanged.
    EXPECT_NE(copy.renderIdentity(), line->renderIdentity());
    EXPECT_EQ(copy.generation(), 0u);
    EXPECT_FALSE(copy.owningBufferRef());
    EXPECT_EQ(picture(copy), "ab..");
    EXPECT_EQ(copy.semanticMarks(), line->semanticMarks());
    EXPECT_TRUE(copy.hasImages());
    EXPECT_EQ(copy.arena(), line->arena());
}

TEST(BufferLineTest, CopyCellRangeMovesMarksAndTheHardGroup) {
    TestLineOwner owner(8);
    auto a = makeLine("abcdefgh", 8, owner.arena);
    auto b = makeLine("", 8, owner.arena);
    a->setOwningBufferRef(owner.ref);
    b->setOwningBufferRef(owner.ref);
    a->setSemanticHardContinuationGroup(5);
    a->setSemanticMark(SemanticPromptKind::initial, 1, 5);
    // The origin names line a by address, with the kind and column of the mark just set, so that
    // moving this mark is recognised as moving the prompt start.
    owner.origin = SemanticOrigin{a.get(), SemanticPromptKind::initial, 1};

    // The arguments are source, source column, destination column and length. A range copy moves
    // marks and the hard group: afterwards the source has neither.
    b->copyFrom(*a, 0, 0, 8);
    EXPECT_EQ(picture(*b), "abcdefgh");
    EXPECT_EQ(b->semanticHardContinuationGroup(), 5u);
    EXPECT_FALSE(a->semanticHardContinuationGroup());
    EXPECT_TRUE(a->semanticMarks().empty());
    ASSERT_EQ(b->semanticMarks().size(), 1u);
    EXPECT_EQ(b->semanticMarks()[0].column, 1);
    EXPECT_EQ(owner.promptStartLine, b) << "the prompt origin moved with its mark";
}

TEST(BufferLineTest, CopyCellRangeKeepsOneMarkPerKind) {
    TestLineOwner owner(8);
    auto src = makeLine("abcd", 8, owner.arena);
    auto dst = makeLine("wxyz", 8, owner.arena);
    dst->setOwningBufferRef(owner.ref);
    src->setSemanticMark(SemanticPromptKind::initial, 0, 1);
    src->setSemanticMark(SemanticPromptKind::right, 3, 1);
    dst->setSemanticMark(SemanticPromptKind::initial, 6, 2);

    // Not the origin: the destination keeps its own initial mark.
    dst->copyFrom(*src, 0, 2, 4);
    EXPECT_EQ(picture(*dst), "wxabcd..");
    std::vector<SemanticMark> expected{{SemanticPromptKind::right, 5, 1},
                                       {SemanticPromptKind::initial, 6, 2}};
    EXPECT_EQ(dst->semanticMarks(), expected);
    EXPECT_TRUE(src->semanticMarks().empty());
    EXPECT_FALSE(owner.promptStartLine);

    // The origin mark replaces a mark of its kind that is not the origin.
    src->setSemanticMark(SemanticPromptKind::initial, 1, 3);
    owner.origin = SemanticOrigin{src.get(), SemanticPromptKind::initial, 1};
    // The mark in column 1 is now the origin, so it displaces the initial mark in 6 and the owner
    // learns that dst is the prompt start line. Only dst has the owner set here.
    dst->copyFrom(*src, 0, 0, 2);
    expected = {{SemanticPromptKind::initial, 1, 3}, {SemanticPromptKind::right, 5, 1}};
    EXPECT_EQ(dst->semanticMarks(), expected);
    EXPECT_EQ(owner.promptStartLine, dst);
    // The first copy ended at column 6; the second, ending at 2, must not lower that.
    EXPECT_EQ(dst->usedLength(), 6);
}

TEST(BufferLineTest, CopyCellRangeWithinOneLine) {
    auto line = makeLine("abcdef", 8);
    line->setSemanticMark(SemanticPromptKind::initial, 1, 1);
    line->setSemanticMark(SemanticPromptKind::right, 3, 1);
    // The result must be as if the source were read in full first. Copying left to right in place
    // would read back overwritten columns and give "abababa." instead.
    line->copyFrom(*line, 0, 2, 5);  // overlapping, forwards
    EXPECT_EQ(picture(*line), "ababcde.");
    const std::vector<SemanticMark> expected{{SemanticPromptKind::initial, 3, 1},
                                             {SemanticPromptKind::right, 5, 1}};
    EXPECT_EQ(line->semanticMarks(), expected);
    line->copyFrom(*line, 2, 0, 6);  // overlapping, backwards
    EXPECT_EQ(picture(*line), "abcde.e.");
}

TEST(BufferLineTest, CopyWholeLineAcrossArenas) {
    auto source = newArena();
    const Attribute bold(CellColor::ansi256(2), CellColor::defaultColor(), CharacterStyle::bold);
    // The blank is bold, so the tail blank depends on an attribute that has to survive the change
    // of arena.
    BufferLine src(6, CharData(bold, 0, 1), true, BidiPresentationState(), source);
    src.set(0, CharData(bold, 'q', 1));
    CharData cluster(Attribute(), 'e', 1);
    cluster.graphemeScalarValues = std::vector<std::uint32_t>{'e', 0x301};
    src.set(1, cluster);
    src.setSemanticMark(SemanticPromptKind::secondary, 2, 9);
    EXPECT_EQ(src.usedLength(), 2);

    auto other = newArena();
    // Takes index 1 in the target, the number bold has in the source. Words copied without
    // re-encoding would show colour 200.
    other->intern(
        Attribute(CellColor::ansi256(200), CellColor::defaultColor(), CharacterStyle::none));
    BufferLine dst(3, std::nullopt, false, BidiPresentationState(), other);
    // A whole-line copy takes over width, wrap flag and tail blank but keeps the target's arena,
    // so the cells are encoded anew. Marks are copied and also stay on the source, unlike in a
    // range copy.
    dst.copyFrom(src);
    EXPECT_EQ(dst.count(), 6);
    EXPECT_EQ(dst.arena(), other);
    EXPECT_EQ(dst.getData(), src.getData());
    EXPECT_EQ(dst.usedLength(), 2);
    EXPECT_EQ(other->unpack(dst.tailBlankCell()).attribute, bold);
    EXPECT_TRUE(dst.isWrapped());
    EXPECT_EQ(dst.semanticMarks(), src.semanticMarks());

    // On one arena the words are copied as they are.
    BufferLine same(6, std::nullopt, false, BidiPresentationState(), source);
    same.copyFrom(src);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(same.cells()[i], src.cells()[i]);
}

TEST(BufferLineTest, AdoptArenaKeepsContentAndGeneration) {
    auto line = makeLine("aBc", 6);
    const Attribute onGreen(CellColor::defaultColor(), CellColor::ansi256(2), CharacterStyle::none);
    line->recycle(*line->arena()->pack(CharData(onGreen, 0, 1)), false, BidiPresentationState());
    line->set(0, CharData(kRed, 'x', 1));
    const auto data = line->getData();
    const auto generation = line->generation();

    auto target = newArena();
    // Shifts the numbering: red had index 1 in the old arena and gets 2 in this one, so an
    // unchanged word would decode to the wrong colours.
    target->intern(Attribute(CellColor::ansi256(9), CellColor::ansi256(9), CharacterStyle::none));
    line->adoptArena(target);
    EXPECT_EQ(line->arena(), target);
    EXPECT_EQ(line->getData(), data);
    EXPECT_EQ(line->generation(), generation);
    EXPECT_EQ(line->tailBlankCell(), PackedCell::make(2, 2, 0, 0, false, 0, 0));
    EXPECT_EQ(line->cells()[0].attributeIndex(), 2) << "re-encoded for the new arena";
}

TEST(BufferLineTest, SnapshotRowsDecodeThroughTheSnapshotArena) {
    auto live = newArena();
    BufferLine src(5, std::nullopt, false, BidiPresentationState(), live);
    src.set(0, CharData(kRed, 'a', 1));
    src.setSemanticMark(SemanticPromptKind::initial, 0, 1);
    src.attach(std::make_shared<TerminalImage>());
    src.setRenderMode(BufferLine::RenderLineMode::doubleWidth);

    auto snapshotArena = CellArena::snapshotOf(*live);
    BufferLine row(5, std::nullopt, false, BidiPresentationState(), snapshotArena);
    auto generation = row.generation();
    // The packed words can be taken over as they are because the snapshot arena numbers its
    // entries like the live one. Marks and images stay behind; the render mode comes along.
    row.copyForSnapshot(src, snapshotArena);
    EXPECT_GT(row.generation(), generation);
    EXPECT_EQ(row.getData(), src.getData());
    EXPECT_TRUE(row.semanticMarks().empty());
    EXPECT_FALSE(row.hasImages());
    EXPECT_EQ(row.renderMode(), BufferLine::RenderLineMode::doubleWidth);

    // Unchanged source, new generation all the same.
    generation = row.generation();
    row.copyForSnapshot(src, snapshotArena);
    EXPECT_GT(row.generation(), generation);

    // New attributes reach the row once the snapshot arena is synchronised.
    const Attribute blue(CellColor::ansi256(4), CellColor::defaultColor(), CharacterStyle::none);
    src.set(1, CharData(blue, 'b', 1));
    // Blue was interned in the live arena after the snapshot was taken, so the copy cannot decode
    // its index until it is synchronised. The order is write, synchronise, copy.
    ASSERT_TRUE(snapshotArena->synchronizeSnapshotPrefix(*live));
    row.copyForSnapshot(src, snapshotArena);
    EXPECT_EQ(row.operator[](1).attribute, blue);
    EXPECT_EQ(row.cells()[1], src.cells()[1]);
}

TEST(BufferLineTest, DebugDescriptionIsEveryCellsText) {
    const auto line = makeLine("aB", 4);
    // A trailing half and a null cell each give a NUL, so the four columns give four characters.
    EXPECT_EQ(line->debugDescription(), std::string("aB") + '\0' + '\0');
    EXPECT_EQ(line->getWidth(1), 2);
    EXPECT_EQ(line->getWidth(2), 0);
}

#ifndef NDEBUG
// A writer that stores past the used length without raising it would leave
// text behind the next recycle; debug builds stop at the first check.
TEST(BufferLineDeathTest, StrayWriteBehindTheUsedLengthIsCaught) {
    auto line = makeLine("ab", 6);
    // Writing through cells() bypasses set, so the used length stays 2 while column 4 differs from
    // the tail blank. Code that writes this way has to raise the used length itself.
    line->cells()[4] = PackedCell(128);
    EXPECT_DEATH(line->recycle(PackedCell(), false, BidiPresentationState()),
                 "Assertion BufferLine");
}
#endif

}  // namespace
}  // namespace tervix
