/*
 * Fixes the 64-bit layout of a packed cell and the rules by which an arena turns cell values into
 * such words and back. From the low bit up, a word holds a 2-bit tag, 24 bits of content, a 16-bit
 * attribute index, 2 bits of width state, a protected bit, a 16-bit payload and a 3-bit semantic
 * code. The tag decides what the content means: a scalar, a cluster id, a palette colour or an RGB
 * colour. Attributes and clusters live in tables inside the arena, so a word with an attribute
 * index or cluster id has meaning only with the arena that packed it. Table counts show when
 * entries are shared.
 */
#include "tervix/core/storage/packed_cell.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tervix/core/storage/cell_arena.h"
#include "tervix/core/storage/char_data.h"

namespace tervix {
namespace {

using CellColor = Attribute::Color;
using WidthState = PackedCell::WidthState;

std::shared_ptr<CellArena> newArena() {
    return std::make_shared<CellArena>(CellArena::defaultCapacity, CellArena::defaultCapacity);
}

// Default foreground and no style: the kind of attribute that, with a NUL character and a palette
// or RGB background, fits in the word itself without an attribute table entry.
Attribute plainOn(CellColor background) {
    return Attribute(CellColor::defaultColor(), background, CharacterStyle::none);
}

TEST(PackedCellTest, FieldsLandOnTheirBits) {
    struct Case {
        const char* field;
        PackedCell cell;
        std::uint64_t raw;
    };
    // Each case fills one field with its largest value and leaves the rest at zero, so a wrong
    // shift or a mask that is too narrow changes the raw word.
    const Case cases[] = {
        {"tag", PackedCell::make(3, 0, 0, 0, false, 0, 0), 0x3},
        {"content", PackedCell::make(0, 0xFFFFFF, 0, 0, false, 0, 0), 0xFFFFFFull << 2},
        {"attribute index", PackedCell::make(0, 0, 0xFFFF, 0, false, 0, 0), 0xFFFFull << 26},
        {"width state", PackedCell::make(0, 0, 0, 3, false, 0, 0), 0x3ull << 42},
        {"protected", PackedCell::make(0, 0, 0, 0, true, 0, 0), 1ull << 44},
        {"payload", PackedCell::make(0, 0, 0, 0, false, 0xFFFF, 0), 0xFFFFull << 45},
        {"semantic", PackedCell::make(0, 0, 0, 0, false, 0, 7), 0x7ull << 61},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.cell.rawValue, c.raw) << c.field;
    }
    // With every field set to a different value, a getter that fails to mask off its neighbours
    // returns a wrong number.
    const auto all = PackedCell::make(1, 0x123456, 0xABCD, 2, true, 0x4321, 6);
    EXPECT_EQ(all.tag(), 1);
    EXPECT_EQ(all.content(), 0x123456u);
    EXPECT_EQ(all.attributeIndex(), 0xABCD);
    EXPECT_EQ(all.widthStateCode(), 2);
    EXPECT_TRUE(all.isProtected());
    EXPECT_EQ(all.payloadCode(), 0x4321);
    EXPECT_EQ(all.semanticContentCode(), 6);
}

TEST(PackedCellTest, WidthFollowsWidthState) {
    // State 1, the leading half of a wide character, takes two columns; states 2 and 3 take none.
    const int expected[] = {1, 2, 0, 0};
    for (std::uint8_t state = 0; state < 4; ++state) {
        EXPECT_EQ(PackedCell::make(0, 'a', 0, state, false, 0, 0).width(), expected[state]);
    }
}

TEST(PackedCellTest, ValidEncoding) {
    struct Case {
        PackedCell cell;
        bool valid;
    };
    // The 24 content bits can hold more than each tag allows. A scalar must be at most 0x10FFFF
    // and no surrogate, a cluster id must not be 0, and a palette index must fit in 8 bits, while
    // an RGB colour may use all 24. Semantic code 7 is invalid although its 3 bits can hold it.
    const Case cases[] = {
        {PackedCell(0), true},
        {PackedCell::make(0, 0x10FFFF, 0, 0, false, 0, 0), true},
        {PackedCell::make(0, 0x110000, 0, 0, false, 0, 0), false},
        {PackedCell::make(0, 0xD800, 0, 0, false, 0, 0), false},
        {PackedCell::make(0, 0xDFFF, 0, 0, false, 0, 0), false},
        {PackedCell::make(0, 'a', 0, 0, false, 0, 7), false},
        {PackedCell::make(1, 0, 0, 0, false, 0, 0), false},
        {PackedCell::make(1, 1, 0, 0, false, 0, 0), true},
        {PackedCell::make(2, 0xFF, 0, 0, false, 0, 0), true},
        {PackedCell::make(2, 0x100, 0, 0, false, 0, 0), false},
        {PackedCell::make(3, 0xFFFFFF, 0, 0, false, 0, 0), true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.cell.hasValidEncoding(), c.valid) << std::hex << c.cell.rawValue;
    }
}

TEST(PackedCellTest, NotableWords) {
    auto arena = newArena();
    EXPECT_EQ(arena->pack(CharData::Null)->rawValue, 0u);
    // A space with the default attribute is 32 shifted past the two tag bits, 32 * 4 = 128; tag
    // and attribute index are both 0.
    EXPECT_EQ(arena->pack(CharData(Attribute(), ' ', 1))->rawValue, 128u);

    // Tag 2 plus palette colour 1 shifted by two bits gives 2 + 4 = 6. The attribute count of 1 is
    // the default attribute alone, so the background took no entry.
    EXPECT_EQ(arena->pack(CharData(plainOn(CellColor::ansi256(1)), 0, 1))->rawValue, 6u);
    EXPECT_EQ(arena->attributeCount(), 1);

    // Red is the lowest byte of the content and blue the highest, so (1, 2, 3) becomes 0x030201.
    EXPECT_EQ(arena->pack(CharData(plainOn(CellColor::trueColor(1, 2, 3)), 0, 1))->rawValue,
              3u + 4u * 0x030201u);
    EXPECT_EQ(arena->attributeCount(), 1);

    // Only palette and RGB backgrounds have a background-only form.
    const auto inverted = arena->pack(CharData(plainOn(CellColor::defaultInvertedColor()), 0, 1));
    ASSERT_TRUE(inverted);
    EXPECT_EQ(inverted->tag(), PackedCell::tagScalar);
    // The inverted default background has no colour number to put in the content, so the attribute
    // goes into the table at a nonzero index and the cell stays a scalar.
    EXPECT_NE(inverted->attributeIndex(), 0);
    EXPECT_EQ(arena->attributeCount(), 2);
}

// Every tag with every width state, protection, payload and semantic code
// comes back unchanged, and the word packs again to itself.
TEST(PackedCellTest, PackUnpackRoundTripsForEveryTagAndWidthState) {
    auto arena = newArena();
    const Attribute rich(CellColor::ansi256(3), CellColor::trueColor(9, 8, 7),
                         CharacterStyle{CharacterStyle::bold, CharacterStyle::italic},
                         UnderlineStyle::curly, CellColor::ansi256(200));
    struct Shape {
        std::uint8_t tag;
        CharData value;
    };
    // The character code repeats the first scalar of the cluster. Unpacking has to restore both
    // for the equality check below to hold.
    CharData cluster(rich, 0x65, 1);
    cluster.graphemeScalarValues = std::vector<std::uint32_t>{0x65, 0x301};
    const Shape shapes[] = {
        {PackedCell::tagScalar, CharData(rich, 0x4E2D, 1)},
        {PackedCell::tagScalar, CharData(Attribute(), 0, 1)},
        {PackedCell::tagGrapheme, cluster},
        {PackedCell::tagPaletteBlank, CharData(plainOn(CellColor::ansi256(200)), 0, 1)},
        {PackedCell::tagRgbBlank, CharData(plainOn(CellColor::trueColor(10, 20, 30)), 0, 1)},
    };
    // The width must agree with the state, because unpacking derives it from the state; a value
    // with any other pair would not compare equal afterwards.
    const std::int8_t widths[] = {1, 2, 0, 0};
    for (const auto& shape : shapes) {
        for (std::uint8_t state = 0; state < 4; ++state) {
            // The loop stops at 6 because code 7 does not survive packing; it comes back as 0.
            for (std::uint8_t semantic = 0; semantic <= 6; ++semantic) {
                for (const bool isProtected : {false, true}) {
                    CharData value = shape.value;
                    value.widthStateCode = state;
                    value.width = widths[state];
                    value.semanticContentCode = semantic;
                    value.isProtected = isProtected;
                    value.payload = TinyAtom{static_cast<std::uint16_t>(0xBEEF + semantic)};
                    const auto packed = arena->pack(value);
                    ASSERT_TRUE(packed);
                    SCOPED_TRACE(::testing::Message()
                                 << "tag " << int(shape.tag) << " state " << int(state)
                                 << " semantic " << int(semantic));
                    EXPECT_EQ(packed->tag(), shape.tag);
                    EXPECT_EQ(packed->widthStateCode(), state);
                    EXPECT_TRUE(packed->hasValidEncoding());
                    EXPECT_EQ(arena->unpack(*packed), value);
                    // Packing the unpacked value again must find the same attribute and cluster
                    // entries, or the index bits of the word would differ.
                    EXPECT_EQ(arena->pack(arena->unpack(*packed)), packed);
                }
            }
        }
    }
    // One record for the rich attribute; the blanks used none.
    EXPECT_EQ(arena->attributeCount(), 2);
    EXPECT_EQ(arena->graphemeCount(), 1u);
}

TEST(PackedCellTest, UnencodableValuesPackToNothing) {
    auto arena = newArena();
    auto withCode = [](std::int32_t code) { return CharData(Attribute(), code, 1); };
    CharData wideState = withCode('a');
    // The width state has two bits, so 4 does not fit. Cutting it to 0 would turn the cell into a
    // narrow one, and the pack is refused instead.
    wideState.widthStateCode = 4;
    const CharData cases[] = {withCode(-1), withCode(0x110000), withCode(0xD800), withCode(0xDFFF),
                              wideState};
    for (const auto& value : cases) {
        EXPECT_FALSE(arena->pack(value)) << value.debugDescription();
    }
    // The component form refuses the invalid semantic code, no scalars and
    // invalid scalars anywhere in a cluster.
    EXPECT_FALSE(arena->pack(Attribute(), U"a", WidthState::narrow, 0, 7, false));
    EXPECT_FALSE(arena->pack(Attribute(), U"", WidthState::narrow, 0, 0, false));
    // The trailing 0 ends the text when the array is turned into a view, which leaves two scalars,
    // a letter and a surrogate. A valid first scalar does not rescue the cluster, and the count
    // below shows that no entry was left behind.
    const char32_t withSurrogate[] = {U'e', char32_t(0xD800), 0};
    EXPECT_FALSE(arena->pack(Attribute(), withSurrogate, WidthState::narrow, 0, 0, false));
    EXPECT_EQ(arena->graphemeCount(), 0u);
}

TEST(PackedCellTest, SemanticCodeSevenReadsAsNone) {
    auto arena = newArena();
    EXPECT_EQ(arena->unpack(PackedCell::make(0, 'a', 0, 0, false, 0, 7)).semanticContentCode, 0);
    CharData value(Attribute(), 'a', 1);
    value.semanticContentCode = 7;
    // A CharData with code 7 is packed with code 0, whereas the component form refuses the same
    // code outright.
    EXPECT_EQ(arena->pack(value)->semanticContentCode(), 0);
}

TEST(PackedCellTest, ComponentPackChoosesTheForm) {
    auto arena = newArena();
    // The explicit length matters: built from the literal alone, the view would end at the NUL and
    // be empty, and an empty text is refused.
    const std::u32string_view nul(U"\0", 1);
    const Attribute bold(CellColor::defaultColor(), CellColor::defaultColor(),
                         CharacterStyle::bold);

    const auto palette =
        arena->pack(plainOn(CellColor::ansi256(4)), nul, WidthState::narrow, 0, 0, false);
    EXPECT_EQ(palette->tag(), PackedCell::tagPaletteBlank);
    EXPECT_EQ(palette->content(), 4u);
    EXPECT_EQ(arena->attributeCount(), 1);

    // A bold NUL is still blank, but its style has no place in a background-only word, so it takes
    // the scalar form with content 0. Index 0 is the default attribute, so bold, the first one
    // stored, gets index 1.
    const auto boldNul = arena->pack(bold, nul, WidthState::narrow, 0, 0, false);
    EXPECT_EQ(boldNul->tag(), PackedCell::tagScalar);
    EXPECT_EQ(boldNul->content(), 0u);
    EXPECT_EQ(boldNul->attributeIndex(), 1);

    const auto single = arena->pack(bold, U"\u00e9", WidthState::wideLeading, 7, 5, true);
    EXPECT_EQ(single->rawValue, PackedCell::make(0, 0xE9, 1, 1, true, 7, 5).rawValue);

    const auto cluster = arena->pack(Attribute(), U"e\u0301", WidthState::narrow, 0, 0, false);
    // The first cluster gets id 1, since 0 is not a valid id. Packing the same text again returns
    // the same word and adds no entry.
    EXPECT_EQ(cluster->rawValue, PackedCell::make(1, 1, 0, 0, false, 0, 0).rawValue);
    EXPECT_EQ(arena->pack(Attribute(), U"e\u0301", WidthState::narrow, 0, 0, false), cluster);
    EXPECT_EQ(arena->graphemeCount(), 1u);

    // With no room for clusters the first scalar stands for the cluster.
    CellArena noClusters(CellArena::defaultCapacity, 0);
    const auto fallback = noClusters.pack(Attribute(), U"e\u0301", WidthState::narrow, 0, 0, false);
    EXPECT_EQ(fallback->rawValue, PackedCell::make(0, 'e', 0, 0, false, 0, 0).rawValue);
}

TEST(PackedCellTest, ClusterFallbackWhenTheTableIsFull) {
    // The table has room for one cluster, which the first value takes, so the values below have to
    // fall back to a single scalar.
    CellArena arena(CellArena::defaultCapacity, 1);
    CharData first(Attribute(), 'a', 1);
    first.graphemeScalarValues = std::vector<std::uint32_t>{'a', 0x308};
    EXPECT_EQ(arena.pack(first)->tag(), PackedCell::tagGrapheme);

    struct Case {
        std::vector<std::uint32_t> scalars;
        std::uint32_t stored;
    };
    // The fallback takes the first valid scalar and skips invalid ones: {0xD800, 'x'} stores 'x'.
    // With none valid, or no scalars at all, it stores the replacement character 0xFFFD. So this
    // form still yields a cell where the component form refuses an invalid scalar.
    const Case cases[] = {
        {{'o', 0x308}, 'o'},
        {{0xD800, 'x'}, 'x'},
        {{0xD800, 0x110000}, 0xFFFD},
        {{}, 0xFFFD},
    };
    for (const auto& c : cases) {
        CharData value(Attribute(), 0, 1);
        value.graphemeScalarValues = c.scalars;
        const auto packed = arena.pack(value);
        ASSERT_TRUE(packed);
        EXPECT_EQ(packed->tag(), PackedCell::tagScalar);
        EXPECT_EQ(packed->content(), c.stored);
    }
    EXPECT_EQ(arena.graphemeCount(), 1u);
}

TEST(PackedCellTest, TextOfCells) {
    auto arena = newArena();
    const auto cluster = *arena->pack(Attribute(), U"e\u0301", WidthState::narrow, 0, 0, false);
    struct Case {
        const char* name;
        PackedCell cell;
        std::string text;
    };
    // Blank cells give a string of one NUL character, not an empty string, so each cell still
    // contributes a character. Content that cannot be decoded gives a space. Id 2 is unused
    // because the arena holds a single cluster, id 1.
    const Case cases[] = {
        {"null cell", PackedCell(0), std::string(1, '\0')},
        {"palette blank", PackedCell::make(2, 1, 0, 0, false, 0, 0), std::string(1, '\0')},
        {"rgb blank", PackedCell::make(3, 0x030201, 0, 0, false, 0, 0), std::string(1, '\0')},
        {"scalar", PackedCell::make(0, 0x4E2D, 0, 0, false, 0, 0), "\u4e2d"},
        {"invalid scalar", PackedCell::make(0, 0x110000, 0, 0, false, 0, 0), " "},
        {"surrogate", PackedCell::make(0, 0xD800, 0, 0, false, 0, 0), " "},
        {"cluster", cluster, "e\u0301"},
        {"grapheme id 0", PackedCell::make(1, 0, 0, 0, false, 0, 0), " "},
        {"grapheme id not in use", PackedCell::make(1, 2, 0, 0, false, 0, 0), " "},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(arena->text(c.cell), c.text) << c.name;
    }
    // A grapheme id not in use unpacks as no character.
    const auto missing = arena->unpack(PackedCell::make(1, 9, 0, 0, false, 0, 0));
    EXPECT_EQ(missing.code, 0);
    EXPECT_FALSE(missing.graphemeScalarValues);
}

TEST(PackedCellTest, ScalarValues) {
    auto arena = newArena();
    const auto cluster = *arena->pack(Attribute(), U"e\u0301", WidthState::narrow, 0, 0, false);
    using Scalars = std::vector<std::uint32_t>;
    struct Case {
        const char* name;
        PackedCell cell;
        Scalars plain;
        Scalars appended;
    };
    // A null cell yields the scalar 0, but background-only blanks and unused ids yield nothing.
    // Appending 0x300 therefore gives two scalars in the first case and a lone combining mark in
    // the others.
    const Case cases[] = {
        {"scalar", PackedCell::make(0, 'a', 0, 0, false, 0, 0), {'a'}, {'a', 0x300}},
        {"null", PackedCell(0), {0}, {0, 0x300}},
        {"cluster", cluster, {'e', 0x301}, {'e', 0x301, 0x300}},
        {"unused id", PackedCell::make(1, 5, 0, 0, false, 0, 0), {}, {0x300}},
        {"palette blank", PackedCell::make(2, 1, 0, 0, false, 0, 0), {}, {0x300}},
        {"rgb blank", PackedCell::make(3, 1, 0, 0, false, 0, 0), {}, {0x300}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(arena->scalarValues(c.cell), c.plain) << c.name;
        EXPECT_EQ(arena->scalarValues(c.cell, 0x300), c.appended) << c.name;
    }
}

TEST(PackedCellTest, ReplacingContentKeepsEverythingButContentAndWidth) {
    auto arena = newArena();
    const Attribute red(CellColor::ansi256(1), CellColor::defaultColor(), CharacterStyle::none);
    const auto base = *arena->pack(red, U"x", WidthState::narrow, 0x55, 6, true);

    // Content and width state come from the call; the attribute index, protected bit, payload 0x55
    // and semantic code 6 are taken from the base cell.
    const auto wide = arena->replacingContent(base, U"\u4e2d", WidthState::wideLeading);
    EXPECT_EQ(wide->rawValue,
              PackedCell::make(0, 0x4E2D, base.attributeIndex(), 1, true, 0x55, 6).rawValue);

    const std::vector<std::uint32_t> clusterScalars{'e', 0x301};
    const auto cluster = arena->replacingContent(base, clusterScalars, WidthState::narrow);
    EXPECT_EQ(cluster->tag(), PackedCell::tagGrapheme);
    EXPECT_EQ(arena->unpack(*cluster).attribute, red);
    EXPECT_EQ(cluster->payloadCode(), 0x55);

    // Refused: invalid semantic code, nothing to store, an invalid scalar.
    const auto badSemantic = PackedCell::make(0, 'x', 0, 0, false, 0, 7);
    // The bad code sits in the base cell, not in the new text. As the code is carried over, the
    // result would be invalid too.
    EXPECT_FALSE(arena->replacingContent(badSemantic, U"y", WidthState::narrow));
    EXPECT_FALSE(arena->replacingContent(base, U"", WidthState::narrow));
    EXPECT_FALSE(arena->replacingContent(base, std::vector<std::uint32_t>{}, WidthState::narrow));
    EXPECT_FALSE(
        arena->replacingContent(base, std::vector<std::uint32_t>{'a', 0xD800}, WidthState::narrow));
}

TEST(PackedCellTest, ReplacingContentOfABackgroundOnlyBlank) {
    auto arena = newArena();
    // This blank keeps palette colour 12 in its content bits and has attribute index 0, so new
    // content would overwrite the background unless it is first turned into an attribute.
    const auto blank = PackedCell::make(2, 12, 0, 0, false, 9, 5);
    const Attribute onBlue = plainOn(CellColor::ansi256(12));

    // The character form repacks: a NUL stays background-only.
    const std::u32string_view nul(U"\0", 1);
    EXPECT_EQ(arena->replacingContent(blank, nul, WidthState::narrow), blank);
    // Storing a letter moves the colour into the attribute table, and the cell unpacks with the
    // same blue background as before. Payload 9 and semantic code 5 are carried over.
    const auto letter = arena->replacingContent(blank, U"a", WidthState::narrow);
    EXPECT_EQ(letter->tag(), PackedCell::tagScalar);
    EXPECT_EQ(arena->unpack(*letter).attribute, onBlue);
    EXPECT_EQ(letter->payloadCode(), 9);
    EXPECT_EQ(letter->semanticContentCode(), 5);

    // The scalar form never stores a background-only word.
    const auto scalarNul =
        arena->replacingContent(blank, std::vector<std::uint32_t>{0}, WidthState::narrow);
    EXPECT_EQ(scalarNul->tag(), PackedCell::tagScalar);
    EXPECT_EQ(arena->unpack(*scalarNul).attribute, onBlue);
    EXPECT_EQ(scalarNul->payloadCode(), 9);
}

}  // namespace
}  // namespace tervix
