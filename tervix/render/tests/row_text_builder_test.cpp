/*
 * Feeds escape sequences to a small terminal, refreshes a snapshot from it and checks the
 * segments, spans and attributes that the row builder makes of row 0. The fixture's row() runs
 * that whole path and at() looks up the attributes at a visual column, so most tests are a byte
 * string followed by expectations on columns. Colours are compared with the palette of the latest
 * render context, so native() is meaningful only after a row() call. The column ranges of a
 * selection are also checked directly on their resolver, without a terminal.
 */
#include "tervix/render/row_text_builder.h"

#include <gtest/gtest.h>

#include <functional>

#include "render_test_terminal.h"
#include "tervix/render/render_context.h"

namespace tervix::render {
namespace {

using testing::feed;
using testing::makeTerminal;

// googletest makes a new fixture for each test, so the terminal, snapshot and builder start afresh
// there, while the loaded fonts are shared by the whole suite.
class RowText : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        auto loaded = FontSet::load("DejaVu Sans Mono", 12, 1);
        ASSERT_TRUE(loaded) << loaded.error().message;
        fonts = loaded.value();
    }
    static inline std::shared_ptr<FontSet> fonts;

    // Row 0 of the terminal's snapshot.
    ViewLineInfo row(std::string_view bytes, int cols = 10,
                     const testing::FrameSettings& settings = {}) {
        // The order matters: the snapshot is refreshed from the new terminal, and the context is
        // copied out only after that refresh. Each call replaces the terminal, snapshot and
        // context of the one before, but keeps the same builder.
        terminal = makeTerminal(cols, 2, bytes);
        snapshot = testing::makeSnapshot();
        testing::refresh(*snapshot, *terminal, fonts, settings);
        context = *snapshot->renderContext;
        return builder.buildRow(*snapshot->rows[0], 0, context);
    }
    const SnapshotNativeColors& native() const { return *context.nativeColors; }
    // The attributes of the cell at a visual column.
    const TextAttributes& at(const ViewLineInfo& info, int column) {
        for (const ViewLineSegment& s : info.segments)
            for (const TextSpan& span : s.spans) {
                // Text indices are turned into columns through the cell ordinals, because one cell
                // can hold several code points. The range is half open: a two-column cell with
                // ordinal 0 in a segment at column 1 gives lo = 1 and hi = 1 + 2 * (0 + 1) = 3.
                // The span must hold at least one code point, since its last index is read.
                const int lo = s.column + s.columnWidth * s.textToCellOrdinal[static_cast<std::size_t>(span.start)];
                const int hi = s.column + s.columnWidth * (s.textToCellOrdinal[static_cast<std::size_t>(span.start + span.length - 1)] + 1);
                if (column >= lo && column < hi) return *span.attributes;
            }
        ADD_FAILURE() << "no cell at column " << column;
        // The failure above does not end the function, so a reference must still be returned;
        // being static, the object outlives the call.
        static TextAttributes none;
        return none;
    }

    std::unique_ptr<Terminal> terminal;
    std::unique_ptr<TerminalSnapshot> snapshot;
    SnapshotRenderContext context;
    SnapshotTextBuilder builder;
};

TEST_F(RowText, AsciiIsOneIdentitySegment) {
    const ViewLineInfo info = row("hello");
    ASSERT_EQ(info.segments.size(), 1u);
    const ViewLineSegment& s = info.segments[0];
    EXPECT_EQ(s.characterCount, 1);
    EXPECT_TRUE(s.textIsCellIdentity);
    // The blanks after the text are part of the segment: five letters and five spaces fill the ten
    // columns.
    EXPECT_EQ(s.text, U"hello     ");
    EXPECT_EQ(std::vector<int>(s.textToCellOrdinal.begin(), s.textToCellOrdinal.end()),
              (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

TEST_F(RowText, WideAndCombiningCellsAndPresentationSelectors) {
    const ViewLineInfo wide = row("a\u5B57b");
    ASSERT_GE(wide.segments.size(), 3u);
    EXPECT_EQ(wide.segments[0].columnWidth, 1);
    EXPECT_EQ(wide.segments[1].columnWidth, 2);
    EXPECT_EQ(wide.segments[1].column, 1);
    // The wide character takes columns 1 and 2, so the next segment starts at 3.
    EXPECT_EQ(wide.segments[2].column, 3);

    const ViewLineInfo combining = row("e\u0301x");
    const ViewLineSegment& c = combining.segments[0];
    EXPECT_FALSE(c.textIsCellIdentity);
    // The letter and its combining accent share cell 0, so x, the third code point, belongs to
    // cell 1 and an index no longer equals its cell.
    EXPECT_EQ(c.textToCellOrdinal[0], 0);
    EXPECT_EQ(c.textToCellOrdinal[1], 0);
    EXPECT_EQ(c.textToCellOrdinal[2], 1);

    // A heart without default emoji presentation is drawn as text (VS15
    // added); with VS16 it stays an emoji.
    const ViewLineInfo text = row("\u2764x");
    EXPECT_EQ(text.segments[0].text.substr(0, 3), U"\u2764\uFE0Ex");
    // The added selector maps to the heart's own cell, so it takes up no column.
    EXPECT_EQ(text.segments[0].textToCellOrdinal[1], 0);
    const ViewLineInfo emoji = row("\u2764\uFE0Fx");
    bool hasVs15 = false;
    for (const auto& s : emoji.segments) hasVs15 = hasVs15 || s.text.find(U'\uFE0E') != std::u32string::npos;
    EXPECT_FALSE(hasVs15);
}

TEST_F(RowText, PaletteBoldAsBrightAndInverse) {
    auto info = row("\x1b[1;31mR\x1b[0;1;37mW\x1b[0;94mB\x1b[0;7mI");
    // Bold lifts palette colour 1 to its bright partner, 1 + 8 = 9, and the bold font is used as
    // well. Colour 7 is the exception and stays 7 in bold.
    EXPECT_EQ(at(info, 0).foreground, native().ansiColors[9]);
    EXPECT_EQ(at(info, 1).foreground, native().ansiColors[7]);
    EXPECT_EQ(at(info, 2).foreground, native().ansiColors[12]);
    EXPECT_EQ(at(info, 0).font, fonts->bold().get());
    // Inverse on default colours paints an explicit background.
    EXPECT_TRUE(at(info, 3).explicitBackground);
    EXPECT_EQ(at(info, 3).background, native().effectiveForegroundColor);
    EXPECT_EQ(at(info, 3).foreground, native().effectiveBackgroundColor);
    EXPECT_FALSE(at(info, 4).explicitBackground);

    // Without bright colours, bright palette text is the base colour in bold.
    info = row("\x1b[94mB", 10, {[](FrameViewState& v) { v.useBrightColors = false; }});
    // Code 94 selects colour 12, which falls back to 12 - 8 = 4.
    EXPECT_EQ(at(info, 0).foreground, native().ansiColors[4]);
    EXPECT_EQ(at(info, 0).font, fonts->bold().get());
}

TEST_F(RowText, SelectionColumns) {
    struct Case {
        int sc;
        int sr;
        int ec;
        int er;
        int row;
        std::optional<SnapshotSelectionResolver::Columns> expected;
    };
    using C = SnapshotSelectionResolver::Columns;
    // Ranges are half open, so an end at column 10 selects up to 9, but an end on the last column,
    // 79, takes that column in and gives 80. Equal ends select nothing. Swapped ends give the same
    // ranges, and the rows between the ends are covered in full.
    const std::vector<Case> cases = {
        {5, 3, 10, 3, 3, C{5, 10}}, {10, 3, 5, 3, 3, C{5, 10}}, {5, 3, 79, 3, 3, C{5, 80}},
        {5, 3, 5, 3, 3, std::nullopt}, {70, 3, 2, 5, 3, C{70, 80}}, {70, 3, 2, 5, 4, C{0, 80}},
        {70, 3, 2, 5, 5, C{0, 2}}, {70, 3, 2, 5, 6, std::nullopt}, {2, 5, 70, 3, 3, C{70, 80}},
        {2, 5, 70, 3, 5, C{0, 2}},
    };
    for (const Case& c : cases) {
        const SnapshotSelectionResolver s{true, {c.sc, c.sr}, {c.ec, c.er}, 80};
        EXPECT_EQ(s.columns(c.row), c.expected) << c.sc << "," << c.sr << " " << c.ec << "," << c.er
                                               << " row " << c.row;
    }
    EXPECT_FALSE((SnapshotSelectionResolver{false, {0, 0}, {5, 0}, 80}.columns(0)));

    // A selected underlined cell takes the selection colours, underline too.
    testing::FrameSettings selected;
    selected.selection.active = true;
    selected.selection.start = {1, 0};
    // The end column is exclusive: columns 1 and 2 are selected, the letter b and the first blank.
    selected.selection.end = {3, 0};
    auto info = row("\x1b[4mab", 10, selected);
    EXPECT_FALSE(at(info, 0).selectionBackground);
    ASSERT_TRUE(at(info, 1).selectionBackground);
    EXPECT_EQ(*at(info, 1).selectionBackground, native().selectedTextBackgroundColor);
    EXPECT_EQ(at(info, 1).foreground, native().selectedTextForegroundColor);
    EXPECT_EQ(at(info, 1).underlineColor, native().selectedTextForegroundColor);
    // Selected blanks with the default background get it painted too.
    EXPECT_TRUE(at(info, 2).selectionBackground);
}

TEST_F(RowText, UnderlineStylesColoursAndLinks) {
    struct Case {
        const char* sgr;
        int tervix;
        int standard;
    };
    // Styles 1 and 3 share the standard value 0x01, so only tervixUnderlineStyle tells them apart.
    // Code 21 gives the same result as 4:2.
    for (const Case& c : {Case{"4", 1, 0x01}, Case{"4:2", 2, 0x09}, Case{"4:3", 3, 0x01},
                          Case{"4:4", 4, 0x101}, Case{"4:5", 5, 0x201}, Case{"21", 2, 0x09}}) {
        auto info = row(std::string("\x1b[") + c.sgr + "mu");
        EXPECT_EQ(at(info, 0).tervixUnderlineStyle, c.tervix) << c.sgr;
        EXPECT_EQ(at(info, 0).underlineStyle, c.standard) << c.sgr;
        EXPECT_EQ(at(info, 0).underlineColor, at(info, 0).foreground) << c.sgr;
    }
    // Code 58;2 takes the next three numbers as its colour, which leaves the 9 to act as
    // strikethrough.
    auto coloured = row("\x1b[4:3;58;2;255;0;0;9mu");
    EXPECT_EQ(coloured.segments.size(), 1u);
    EXPECT_EQ(at(coloured, 0).underlineColor, (FrameColor{1, 0, 0, 1}));
    EXPECT_EQ(at(coloured, 0).strikethroughStyle, 1);

    // A hyperlink drawn as linked: a dashed underline in its text colour,
    // replacing its own curly one.
    const std::string link = "\x1b]8;;https://example.com\x1b\\\x1b[4:3mL\x1b[0m\x1b]8;;\x1b\\x";
    auto linked = row(link, 10, {[](FrameViewState& v) { v.linkHighlightMode = LinkHighlightMode::always; }});
    EXPECT_EQ(at(linked, 0).tervixUnderlineStyle, 5);
    EXPECT_EQ(at(linked, 0).underlineColor, at(linked, 0).foreground);
    EXPECT_FALSE(at(linked, 1).underlineStyle);
    auto hovered = row(link, 10, {[](FrameViewState& v) {
                           v.linkHighlightMode = LinkHighlightMode::hoverWithModifier;
                           v.linkHighlightRange =
                               std::vector<LinkMatch::RowRange>{{0, ColumnRange{0, 1}}};
                       }});
    EXPECT_EQ(at(hovered, 0).tervixUnderlineStyle, 3);  // modifier not held
}

TEST_F(RowText, HiddenBlinkShapesAndDim) {
    // In the hidden blink phase the line character yields neither a shape nor text, and its
    // underline goes too, but the cell's red background must still be painted.
    auto hidden = row("\x1b[5;4;41m\u2500x", 10, {[](FrameViewState& v) { v.textBlinkVisible = false; }});
    EXPECT_TRUE(hidden.boxDrawings.empty());
    EXPECT_EQ(hidden.segments[0].text.substr(0, 2), U"  ");
    EXPECT_FALSE(at(hidden, 0).underlineStyle);
    EXPECT_TRUE(at(hidden, 0).explicitBackground);
    EXPECT_EQ(at(hidden, 0).foreground.alpha, 0);

    auto shapes = row("\u2500\u2588\uE0B0a");
    ASSERT_EQ(shapes.boxDrawings.size(), 1u);
    ASSERT_EQ(shapes.blockElements.size(), 1u);
    ASSERT_EQ(shapes.powerlineGlyphs.size(), 1u);
    EXPECT_EQ(shapes.powerlineGlyphs[0].column, 2);
    // Cells drawn as shapes leave spaces in the text, so the letter keeps its place at column 3.
    EXPECT_EQ(shapes.segments[0].text.substr(0, 4), U"   a");

    auto dim = row("\x1b[2;38;2;200;100;0;48;2;0;0;0md");
    // Dim text lands halfway between foreground and background: (200 + 0) / 2 = 100.
    EXPECT_NEAR(at(dim, 0).foreground.red, 100 / 255.0, 1e-6);
}

// The builder reuses one buffer per row: a row built after a longer one of
// many segments holds only its own text, and a row copied out keeps its
// text while the builder moves on.
TEST_F(RowText, RowsOwnTheirTextAfterTheBuilderMovesOn) {
    const ViewLineInfo arabic =
        row("abc \u0645\u0631\u062D\u0628\u0627 \u5B57 e\u0301 \x1b[31mred", 20);
    ASSERT_GT(arabic.segments.size(), 5u);
    // Owned copies taken before the next build, so the later comparison does not lean on the
    // builder's storage.
    std::vector<std::u32string> texts;
    for (const ViewLineSegment& s : arabic.segments) texts.emplace_back(s.text);
    const std::u32string last(arabic.segments.back().text);

    const ViewLineInfo& plain = row("xy", 4);
    ASSERT_EQ(plain.segments.size(), 1u);
    EXPECT_EQ(plain.segments[0].text, U"xy  ");
    EXPECT_EQ(plain.segments[0].spans.size(), 1u);
    EXPECT_EQ(plain.segments[0].textToCellOrdinal.size(), 4u);

    ASSERT_EQ(arabic.segments.size(), texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(arabic.segments[i].text, texts[i]);
    ViewLineInfo assigned;
    assigned = arabic;
    // The result is dropped on purpose: this build only makes the builder reuse its buffer after
    // the assignment.
    row("zz", 4);
    EXPECT_EQ(assigned.segments.back().text, last);
    // Column 17 is the d of "red": the wide character fills columns 10 and 11, and the accented e
    // only column 13.
    EXPECT_EQ(at(assigned, 17).foreground, native().ansiColors[1]);
}

}  // namespace
}  // namespace tervix::render
