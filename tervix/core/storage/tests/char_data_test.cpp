/*
 * Checks how a cell value derives its state from what is stored in it. A width selects a width
 * state, a string of several scalars is kept as a list beside its first code, and text is built
 * from that list or from the code alone. Some tests reuse one value across calls, so that
 * leftovers from the previous content would show.
 */
#include "tervix/core/storage/char_data.h"

#include <gtest/gtest.h>

#include <vector>

namespace tervix {
namespace {

TEST(CharDataTest, NullCell) {
    const CharData& null = CharData::Null;
    EXPECT_EQ(null.code, 0);
    EXPECT_EQ(null.width, 1);
    EXPECT_EQ(null.widthStateCode, 0);
    EXPECT_FALSE(null.graphemeScalarValues);
    EXPECT_FALSE(null.hasPayload());
    EXPECT_EQ(null.attribute, Attribute());
    // The length is given explicitly because a "\0" literal would convert to an empty string,
    // while the null cell's text is one NUL byte.
    EXPECT_EQ(null.getText(), std::string(1, '\0'));
}

TEST(CharDataTest, WidthDecidesTheWidthState) {
    struct Case {
        std::int8_t size;
        std::uint8_t state;
    };
    // Width 2 gives state 1 and width 0 gives state 2; other widths, even 3 and -1, give state 0.
    // The constructor and setValue must agree on this, and setValue stores the width unclamped.
    const Case cases[] = {{2, 1}, {0, 2}, {1, 0}, {3, 0}, {-1, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(CharData(Attribute(), 'a', c.size).widthStateCode, c.state) << int(c.size);
        CharData value;
        value.setValue('b', c.size);
        EXPECT_EQ(value.widthStateCode, c.state);
        EXPECT_EQ(value.width, c.size);
    }
}

TEST(CharDataTest, SetCharacterKeepsClustersOnly) {
    CharData value;
    value.setCharacter(U"e\u0301", 1);
    EXPECT_EQ(value.code, 0x65);
    EXPECT_EQ(value.graphemeScalarValues, (std::vector<std::uint32_t>{0x65, 0x301}));
    EXPECT_FALSE(value.isSimpleRune());
    EXPECT_EQ(value.getText(), "e\u0301");
    EXPECT_EQ(value.getCharacter(), U"e\u0301");

    // The value still holds the two-scalar cluster here, so a single scalar has to clear the list
    // as well as replace the code.
    value.setCharacter(U"a", 2);
    EXPECT_EQ(value.code, 0x61);
    EXPECT_FALSE(value.graphemeScalarValues);
    EXPECT_TRUE(value.isSimpleRune());
    EXPECT_EQ(value.widthStateCode, 1);

    value.setCharacter(U"", 1);
    EXPECT_EQ(value.code, 0);

    // setValue drops a cluster.
    value.setCharacter(U"e\u0301", 1);
    value.setValue('x', 1);
    EXPECT_FALSE(value.graphemeScalarValues);
}

TEST(CharDataTest, TextOfInvalidContentIsASpace) {
    struct Case {
        const char* name;
        std::int32_t code;
        std::optional<std::vector<std::uint32_t>> cluster;
        std::string text;
    };
    // One bad scalar turns the whole cluster into a single space, not just its own part. A list
    // that is present but empty wins over the code: code 0 alone would give a NUL byte, yet the
    // text is "".
    const Case cases[] = {
        {"surrogate", 0xD800, std::nullopt, " "},
        {"negative", -5, std::nullopt, " "},
        {"past the last scalar", 0x110000, std::nullopt, " "},
        {"four bytes", 0x1F600, std::nullopt, "\U0001F600"},
        {"cluster with a surrogate", 'a', std::vector<std::uint32_t>{'a', 0xDC00}, " "},
        {"empty cluster", 0, std::vector<std::uint32_t>{}, ""},
    };
    for (const auto& c : cases) {
        CharData value(Attribute(), c.code, 1);
        value.graphemeScalarValues = c.cluster;
        EXPECT_EQ(value.getText(), c.text) << c.name;
    }
    CharData empty;
    empty.graphemeScalarValues = std::vector<std::uint32_t>{};
    // For the same empty list getCharacter falls back to a space, unlike getText, which returns an
    // empty string.
    EXPECT_EQ(empty.getCharacter(), U" ");
}

TEST(CharDataTest, SemanticContentFromCode) {
    // The position in this array is the code. Code 7 reads as none, whose own code is 0, so it is
    // the one value in the loop that does not convert back to itself.
    const SemanticContent expected[] = {
        SemanticContent::none(),
        SemanticContent::prompt(SemanticPromptKind::initial),
        SemanticContent::prompt(SemanticPromptKind::right),
        SemanticContent::prompt(SemanticPromptKind::continuation),
        SemanticContent::prompt(SemanticPromptKind::secondary),
        SemanticContent::input(),
        SemanticContent::output(),
        SemanticContent::none(),
    };
    for (std::uint8_t code = 0; code < 8; ++code) {
        CharData value;
        value.semanticContentCode = code;
        EXPECT_EQ(value.semanticContent(), expected[code]) << int(code);
        EXPECT_EQ(expected[code].code(), code == 7 ? 0 : code);
    }
}

TEST(CharDataTest, DebugDescription) {
    EXPECT_EQ(CharData(Attribute(), 'A', 1).debugDescription(), "CharData: 65 A");
    // The number is the decimal code, 0xD800 being 55296, and an invalid scalar shows as '?' here
    // rather than as the space getText gives.
    EXPECT_EQ(CharData(Attribute(), 0xD800, 1).debugDescription(), "CharData: 55296 ?");
    EXPECT_EQ(CharData(Attribute(), 0x4E2D, 2).debugDescription(), "CharData: 20013 \u4e2d");
}

}  // namespace
}  // namespace tervix
