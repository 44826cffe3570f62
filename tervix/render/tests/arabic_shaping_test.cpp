/*
 * Checks Arabic shaping cell by cell against expected presentation forms, then the joining type
 * and mirror lookups it is built with. The shaping cases run through a helper that turns a list of
 * strings into consecutive cells of one row.
 */
#include "tervix/render/arabic_shaping.h"

#include <gtest/gtest.h>

namespace tervix::render {
namespace {

// One cell per grapheme given; marks go with the cell before them when
// written as "letter+mark" pieces.
std::vector<std::u32string> shape(std::vector<std::u32string> pieces) {
    std::vector<BidiParagraphCell> cells;
    int col = 0;
    for (auto& p : pieces) cells.push_back({0, col++, 1, p});
    return shapeArabic(cells);
}

TEST(ArabicShaping, ContextualFormsLigaturesAndJoinControls) {
    // Beh joins on both sides and alef only to the letter before it, so these two reach all four
    // contextual forms. Lam followed by alef forms a ligature.
    const char32_t beh = 0x0628, alef = 0x0627, lam = 0x0644, fatha = 0x064E;
    const std::u32string b(1, beh), a(1, alef), l(1, lam);
    struct Case {
        const char* name;
        std::vector<std::u32string> cells;
        std::vector<std::u32string> expected;
    };
    // Each expected list has one entry per input cell, and an empty string marks a cell given no
    // shaped text. In beh, lam, alef the beh turns initial (FE91), the lam cell takes the ligature
    // in its final form (FEFC) because beh joins into it, and the alef cell becomes a space so the
    // columns still line up.
    const std::vector<Case> cases = {
        {"isolated", {b}, {U"\uFE8F"}},
        {"initial and final", {b, b}, {U"\uFE91", U"\uFE90"}},
        {"medial", {b, b, b}, {U"\uFE91", U"\uFE92", U"\uFE90"}},
        {"alef after beh is final", {b, a}, {U"\uFE91", U"\uFE8E"}},
        {"alef does not join forward", {a, b}, {U"\uFE8D", U"\uFE8F"}},
        {"lam alef", {l, a}, {U"\uFEFB", U" "}},
        {"lam alef after a joining letter", {b, l, a}, {U"\uFE91", U"\uFEFC", U" "}},
        {"zwnj breaks joining", {b, U"\u200C", b}, {U"\uFE8F", U"", U"\uFE8F"}},
        {"zwj joins", {b, U"\u200D"}, {U"\uFE91", U""}},
        {"tatweel joins", {b, U"\u0640"}, {U"\uFE91", U""}},
        {"harakat stays with its letter", {b + std::u32string(1, fatha), b},
         {U"\uFE91\u064E", U"\uFE90"}},
        {"a mark in its own cell is skipped", {b, std::u32string(1, fatha), b},
         {U"\uFE91", U"", U"\uFE90"}},
        {"noon ghunna has no medial form", {b, U"\u06BA", b}, {U"\uFE91", U"\uFB9F", U"\uFE90"}},
        {"hamza is non-joining with a form", {U"\u0621"}, {U"\uFE80"}},
        {"latin untouched", {U"a", U"b"}, {U"", U""}},
    };
    // The case name is printed on failure, as all cases share this line.
    for (const Case& c : cases) EXPECT_EQ(shape(c.cells), c.expected) << c.name;
}

TEST(ArabicShaping, JoiningTypesAndMirrors) {
    EXPECT_EQ(joiningOf(0x0620), Joining::dual);
    EXPECT_EQ(joiningOf(0x0627), Joining::right);
    EXPECT_EQ(joiningOf(0x0640), Joining::causing);
    EXPECT_EQ(joiningOf(0xA872), Joining::left);
    EXPECT_EQ(joiningOf(0x1E94B), Joining::transparent);
    EXPECT_EQ(joiningOf(0x064E), Joining::transparent);  // Mn, not listed
    EXPECT_EQ(joiningOf(0x200C), Joining::none);
    EXPECT_EQ(joiningOf(U'a'), Joining::none);

    // Every mirror pair maps back.
    for (const MirrorPair& p : mirrorPairs) EXPECT_EQ(bidiMirror(p.to), p.from);
    EXPECT_EQ(bidiMirror(0xFF62), 0xFF63u);
    EXPECT_EQ(mirroredText(U"(", false), U")");
    // Box-drawing corners are mirrored only when the flag is true; without it the result is empty,
    // while the parenthesis above is swapped even with false.
    EXPECT_EQ(mirroredText(U"\u250C", false), U"");
    EXPECT_EQ(mirroredText(U"\u250C", true), U"\u2510");
    EXPECT_EQ(mirroredText(U"\u256D", true), U"\u256E");
}

}  // namespace
}  // namespace tervix::render
