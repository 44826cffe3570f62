/*
 * Checks the two JSON forms of a layout tree, text and value, in both directions. Writing fixes
 * the key order, the escapes and the number format; reading back by either route must give an
 * equal tree. The refusal tests fix the reader's messages, with a position when it reads text and
 * without one when it reads a parsed value. The last tests go deep: reading stops at a nesting
 * limit, while writing must cope with a tree far beyond it on a small stack.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "events/layout.h"
#include "events/tests/layout_shorthand.h"
#include "events/tests/small_stack.h"
#include "support/json/json.h"

namespace {

using events::Axis;
using events::Layout;
using events::parse_layout;
using events::read_layout;
using events::to_value;

using events::testing::B;
using events::testing::H;
using events::testing::S;
using events::testing::V;

std::string text_of(const Layout& layout) {
    std::string out;
    events::write_text(layout, out);
    return out;
}

// Ids with every kind of character the writers treat specially.
const Layout kSample = S(H, 0.5, B("t1"), S(V, 1.0 / 3, B("t2"), B("a\"b\\c\n\x01/\xc3\xa9")));

TEST(LayoutJson, TextFormKeepsDeclarationOrder) {
    EXPECT_EQ(text_of(B("t1")), R"({"type":"block","block_id":"t1"})");
    // Quote, backslash and control characters are escaped, while the slash and the bytes above
    // ASCII go out as they are. Those two bytes stand in an ordinary literal between raw ones,
    // because a raw literal would hold the backslashes themselves.
    EXPECT_EQ(text_of(kSample),
              R"({"type":"split","axis":"horizontal","ratio":0.5,)"
              R"("first":{"type":"block","block_id":"t1"},)"
              R"("second":{"type":"split","axis":"vertical","ratio":0.3333333333333333,)"
              R"("first":{"type":"block","block_id":"t2"},)"
              R"("second":{"type":"block","block_id":"a\"b\\c\n\u0001/)"
              "\xc3\xa9"
              R"("}}})");
    // Ratios come out in their shortest round-trip form.
    EXPECT_EQ(
        text_of(S(V, 1, B("a"), B("b"))),
        R"({"type":"split","axis":"vertical","ratio":1.0,)"
        R"("first":{"type":"block","block_id":"a"},"second":{"type":"block","block_id":"b"}})");
}

TEST(LayoutJson, ValueFormSortsKeys) {
    // Keys are alphabetical at each level, so type comes last in a split and in a block, where the
    // text form puts it first.
    EXPECT_EQ(json::write(to_value(kSample)),
              R"({"axis":"horizontal","first":{"block_id":"t1","type":"block"},"ratio":0.5,)"
              R"("second":{"axis":"vertical","first":{"block_id":"t2","type":"block"},)"
              R"("ratio":0.3333333333333333,"second":{"block_id":"a\"b\\c\n\u0001/)"
              "\xc3\xa9"
              R"(","type":"block"},"type":"split"},"type":"split"})");
    // Both forms carry the same keys and values.
    EXPECT_EQ(to_value(kSample), *json::parse(text_of(kSample)));
    EXPECT_EQ(to_value(kSample), to_value(kSample).sorted());
}

TEST(LayoutJson, BothFormsReadBack) {
    std::vector<Layout> trees;
    trees.push_back(B("t1"));
    trees.push_back(B(""));
    trees.push_back(kSample);
    // The ratios are hard cases for a number writer: 0.1 + 0.2 is not the double 0.3 and needs 17
    // digits, 1e-300 is tiny, and 7.0 is no share of a whole but must survive all the same.
    trees.push_back(S(V, 0.1 + 0.2, S(H, 1e-300, B("a"), B("b")), S(H, 7.0, B("c"), B("d"))));
    trees.push_back(S(H, -0.0, B("a"), S(V, 0.95, S(H, 0.05, B("b"), B("c")), B("d"))));
    for (const Layout& tree : trees) {
        std::string text = text_of(tree);
        SCOPED_TRACE(text);
        auto from_text = parse_layout(text);
        ASSERT_TRUE(from_text.ok()) << from_text.message();
        EXPECT_EQ(*from_text, tree);
        // Writing the tree again can show a lost sign on -0.0, which as a double compares equal to
        // 0.0.
        EXPECT_EQ(text_of(*from_text), text);
        auto from_value = read_layout(to_value(tree));
        ASSERT_TRUE(from_value.ok()) << from_value.message();
        EXPECT_EQ(*from_value, tree);
    }
}

TEST(LayoutJson, ReaderTakesKeysInAnyOrderAndSkipsUnknownOnes) {
    struct Case {
        const char* text;
        Layout expected;
    };
    std::vector<Case> cases;
    // The type comes after ratio and second, so the reader cannot judge those members until it has
    // found the tag. The unknown members sit both in the split and in a block inside it.
    cases.push_back({R"({"ratio":0.25,"second":{"block_id":"b","type":"block"},"type":"split",)"
                     R"("first":{"type":"block","block_id":"a","later":[1,{"x":null}]},)"
                     R"("axis":"vertical","zoom":true})",
                     S(V, 0.25, B("a"), B("b"))});
    // An integer ratio is read as a float, and its range is not checked.
    cases.push_back(
        {R"({"type":"split","axis":"horizontal","ratio":7,)"
         R"("first":{"type":"block","block_id":"a"},"second":{"type":"block","block_id":"b"}})",
         S(H, 7.0, B("a"), B("b"))});
    // Whitespace before, between and after the tokens is allowed, line breaks included.
    cases.push_back({" \n{ \"block_id\" : \"t9\" , \"type\" : \"block\" }\r\n\t", B("t9")});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto read = parse_layout(c.text);
        ASSERT_TRUE(read.ok()) << read.message();
        EXPECT_EQ(*read, c.expected);
        auto from_value = read_layout(*json::parse(c.text));
        ASSERT_TRUE(from_value.ok()) << from_value.message();
        EXPECT_EQ(*from_value, c.expected);
    }
}

TEST(LayoutJson, ReaderRefusesWithTheReadersTexts) {
    // Each child text is 31 characters long, and the expected columns below build on that. In the
    // case without axis, 36 characters, a, 10 for the second key with its comma and colon, b and
    // the closing brace add up to 109.
    const std::string a = R"({"type":"block","block_id":"a"})";
    const std::string b = R"({"type":"block","block_id":"b"})";
    struct Case {
        std::string text;
        std::string error;
    };
    const std::vector<Case> cases = {
        // Not an object.
        {"[]", "invalid type: sequence, expected internally tagged enum Layout at line 1 column 0"},
        {R"("t1")",
         R"(invalid type: string "t1", expected internally tagged enum Layout at line 1 column 4)"},
        {"null", "invalid type: null, expected internally tagged enum Layout at line 1 column 4"},
        // The tag.
        {"{}", "missing field `type` at line 1 column 2"},
        {R"({"block_id":"a"})", "missing field `type` at line 1 column 16"},
        {R"({"type":"block","block_id":"a","type":"block"})",
         "duplicate field `type` at line 1 column 37"},
        {R"({"type":"window","block_id":"a"})",
         "unknown variant `window`, expected `block` or `split` at line 1 column 16"},
        {R"({"type":"Block","block_id":"a"})",
         "unknown variant `Block`, expected `block` or `split` at line 1 column 15"},
        {R"({"type":5})",
         "invalid type: integer `5`, expected variant identifier at line 1 column 9"},
        {R"({"type":null,"block_id":"a"})",
         "invalid type: null, expected variant identifier at line 1 column 12"},
        // The tag is judged before any other member, wherever it stands.
        {R"({"block_id":5,"type":"leaf"})",
         "unknown variant `leaf`, expected `block` or `split` at line 1 column 27"},
        // A block.
        {R"({"type":"block"})", "missing field `block_id` at line 1 column 16"},
        {R"({"type":"block","block_id":"a","block_id":"b"})",
         "duplicate field `block_id` at line 1 column 41"},
        {R"({"type":"block","block_id":5})",
         "invalid type: integer `5`, expected a string at line 1 column 28"},
        {R"({"type":"block","block_id":null})",
         "invalid type: null, expected a string at line 1 column 31"},
        // A split: each required member missing, in declaration order.
        {R"({"type":"split","ratio":0.5,"first":)" + a + R"(,"second":)" + b + "}",
         "missing field `axis` at line 1 column 109"},
        {R"({"type":"split","axis":"vertical","first":)" + a + R"(,"second":)" + b + "}",
         "missing field `ratio` at line 1 column 115"},
        {R"({"type":"split","axis":"vertical","ratio":0.5,"second":)" + b + "}",
         "missing field `first` at line 1 column 87"},
        {R"({"type":"split","axis":"vertical","ratio":0.5,"first":)" + a + "}",
         "missing field `second` at line 1 column 86"},
        {R"({"type":"split"})", "missing field `axis` at line 1 column 16"},
        // A split: wrong values.
        {R"({"type":"split","axis":"diagonal"})",
         "unknown variant `diagonal`, expected `horizontal` or `vertical` at line 1 column 33"},
        {R"({"type":"split","axis":"Horizontal"})",
         "unknown variant `Horizontal`, expected `horizontal` or `vertical` at line 1 column 35"},
        {R"({"type":"split","axis":1})",
         "invalid type: integer `1`, expected enum Axis at line 1 column 24"},
        {R"({"type":"split","axis":"vertical","axis":"vertical"})",
         "duplicate field `axis` at line 1 column 40"},
        {R"({"type":"split","ratio":"0.5"})",
         R"(invalid type: string "0.5", expected f64 at line 1 column 29)"},
        {R"({"type":"split","ratio":null})",
         "invalid type: null, expected f64 at line 1 column 28"},
        {R"({"type":"split","first":[]})",
         "invalid type: sequence, expected internally tagged enum Layout at line 1 column 24"},
        {R"({"type":"split","first":)" + a + R"(,"first":)" + b + "}",
         "duplicate field `first` at line 1 column 63"},
        // Faults inside a child are reported where they stand.
        {R"({"type":"split","axis":"vertical","ratio":0.5,"first":)" + a +
             ",\n\"second\":{\"type\":\"split\",\"axis\":\"horizontal\",\"ratio\":0.5,"
             R"("first":{"type":"block"},"second":)" +
             b + "}}",
         "missing field `block_id` at line 2 column 81"},
        // Syntax.
        {"", "EOF while parsing a value at line 1 column 0"},
        {a + " x", "trailing characters at line 1 column 33"},
        {a + a, "trailing characters at line 1 column 32"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_layout(c.text).message(), c.error);
    }
}

TEST(LayoutJson, ValueReaderRefusesWithoutPositions) {
    // The second case lacks ratio, first and second; the one named is the first in declaration
    // order.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"[1]", "invalid type: sequence, expected internally tagged enum Layout"},
        {R"({"type":"split","axis":"vertical"})", "missing field `ratio`"},
        {R"({"type":"grid"})", "unknown variant `grid`, expected `block` or `split`"},
    };
    for (const auto& [text, error] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(read_layout(*json::parse(text)).message(), error);
    }
}

// Builds the value form of a chain of `depth` splits in code, bypassing the
// parser's nesting limit.
json::Value chain_value(int depth) {
    // Built from the inside out: p0 is the deepest leaf, and each turn makes the tree so far the
    // second child of a new split. The root therefore holds the leaf with the highest number, and
    // the longest path has depth + 1 layouts.
    json::Value value = json::Object{{"type", "block"}, {"block_id", "p0"}};
    for (int i = 1; i <= depth; ++i) {
        json::Object split;
        split.append("type", "split");
        split.append("axis", "vertical");
        split.append("ratio", 0.5);
        split.append("first",
                     json::Object{{"type", "block"}, {"block_id", "p" + std::to_string(i)}});
        // Moving hands the subtree over; copying it in each turn would make the work grow with the
        // square of the depth.
        split.append("second", std::move(value));
        value = std::move(split);
    }
    return value;
}

TEST(LayoutJson, NestingIsBounded) {
    // Text: the parser's limit of 127 levels.
    std::string deep;
    for (int i = 0; i < 127; ++i)
        deep += R"({"type":"split","axis":"vertical","ratio":0.5,"first":)";
    // After 127 open objects the inner {} is the 128th. The open objects are never closed, so the
    // limit must strike before the missing braces are noticed.
    auto too_deep = parse_layout(deep + "{}");
    ASSERT_FALSE(too_deep.ok());
    // rfind with start 0 tests for a prefix, which leaves the exact column open.
    EXPECT_EQ(too_deep.message().rfind("recursion limit exceeded at line 1 column ", 0), 0u)
        << too_deep.message();

    // A value built in code: the same limit, counted in layouts.
    auto deepest_allowed = read_layout(chain_value(126));
    // 126 splits and the leaf p0 make 127 layouts, the most allowed; one more split is refused.
    ASSERT_TRUE(deepest_allowed.ok()) << deepest_allowed.message();
    EXPECT_TRUE(deepest_allowed->contains("p0"));
    EXPECT_EQ(read_layout(chain_value(127)).message(), "recursion limit exceeded");
}

TEST(LayoutJson, TextWriterHandlesDeepTrees) {
    // The tree is built, written and destroyed inside the lambda, so recursion per level in one of
    // these steps would use up the small stack.
    run_on_small_stack([] {
        constexpr int depth = 50000;
        Layout tree("p0");
        for (int i = 1; i <= depth; ++i) {
            tree = Layout(H, 0.5, Layout("p" + std::to_string(i)), std::move(tree));
        }
        std::string text = text_of(tree);
        // The split built last is the root, so the text starts with p50000.
        EXPECT_EQ(text.rfind(R"({"type":"split","axis":"horizontal","ratio":0.5,)"
                             R"("first":{"type":"block","block_id":"p50000"},"second":{)",
                             0),
                  0u);
        EXPECT_NE(text.find(R"("second":{"type":"block","block_id":"p0"}})"), std::string::npos);
        // The last depth + 1 characters are closing braces: one for the block p0 and one for each
        // of the 50000 splits.
        EXPECT_EQ(text.find_first_not_of('}', text.size() - depth - 1), std::string::npos);
    });
}

}  // namespace
