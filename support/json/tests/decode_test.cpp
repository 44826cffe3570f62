/*
 * Checks how JSON values decode into C++ types, mostly by comparing whole error texts. Single
 * values and enum names come first, then tagged, nested and listed records built on one recursive
 * reader. Record texts go through read_text for errors with a position, and many also through
 * parse for the same errors without one.
 */
#include "support/json/decode.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "support/json/parser.h"
#include "support/json/read_text.h"
#include "support/json/struct_reader.h"

namespace {

// Uses the value form, so objects arrive sorted by key with repeated keys merged. The text must be
// valid JSON, because the result is unwrapped without a check.
json::Value value_of(const char* text) {
    return json::parse(text).value();
}

// The wording follows how a number was written, not whether it is whole: 1.0 and 1e3 are both
// floating point, and 1e3 is shown as 1000.0. Null is the one value here whose description depends
// on the NullWord.
TEST(JsonDecode, DescribesFoundValuesInBothNullWordings) {
    const std::pair<const char*, const char*> cases[] = {
        {"true", "boolean `true`"},
        {"false", "boolean `false`"},
        {"5", "integer `5`"},
        {"-7", "integer `-7`"},
        {"18446744073709551615", "integer `18446744073709551615`"},
        {"1.0", "floating point `1.0`"},
        {"1e3", "floating point `1000.0`"},
        {"-0.5", "floating point `-0.5`"},
        {"1e300", "floating point `1e300`"},
        {R"("a\"b\\c\nd/é")", R"(string "a\"b\\c\nd/é")"},
        {"[1]", "sequence"},
        {"{}", "map"},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(json::describe(value_of(text)), expected) << text;
        EXPECT_EQ(json::describe(value_of(text), json::NullWord::Unit), expected) << text;
    }
    EXPECT_EQ(json::describe(json::Value()), "null");
    EXPECT_EQ(json::describe(json::Value(), json::NullWord::Unit), "unit value");
}

// Gives the error text of decoding into T, which the tests expect to be empty on success. T has to
// be spelled out by the caller, as the argument says nothing about it.
template <typename T>
std::string decode_message(const char* text) {
    return json::read<T>(value_of(text)).message();
}

// Probes the limits of the integer types: 65535 fits u16 and 65536 does not. A number outside the
// range is an "invalid value", while a different kind of JSON value is an "invalid type". A whole
// number written as 1.0 falls under the second, so it is refused for u64 even though nothing would
// be lost.
TEST(JsonDecode, IntegersAreRangeChecked) {
    EXPECT_EQ(decode_message<std::uint16_t>("65535"), "");
    EXPECT_EQ(decode_message<std::uint16_t>("65536"),
              "invalid value: integer `65536`, expected u16");
    EXPECT_EQ(decode_message<std::uint16_t>("-1"), "invalid value: integer `-1`, expected u16");
    EXPECT_EQ(decode_message<std::uint16_t>("\"80\""), "invalid type: string \"80\", expected u16");
    EXPECT_EQ(decode_message<std::uint32_t>("4294967296"),
              "invalid value: integer `4294967296`, expected u32");
    EXPECT_EQ(decode_message<std::uint64_t>("18446744073709551615"), "");
    EXPECT_EQ(decode_message<std::uint64_t>("-1"), "invalid value: integer `-1`, expected u64");
    EXPECT_EQ(decode_message<std::uint64_t>("1.0"),
              "invalid type: floating point `1.0`, expected u64");
    EXPECT_EQ(decode_message<std::uint64_t>("1e3"),
              "invalid type: floating point `1000.0`, expected u64");
    EXPECT_EQ(decode_message<std::uint64_t>("true"), "invalid type: boolean `true`, expected u64");
    EXPECT_EQ(decode_message<std::uint8_t>("256"), "invalid value: integer `256`, expected u8");
    EXPECT_EQ(decode_message<std::int32_t>("-2147483648"), "");
    EXPECT_EQ(decode_message<std::int32_t>("-2147483649"),
              "invalid value: integer `-2147483649`, expected i32");
    EXPECT_EQ(decode_message<std::int32_t>("2147483648"),
              "invalid value: integer `2147483648`, expected i32");
    EXPECT_EQ(decode_message<std::int64_t>("9223372036854775808"),
              "invalid value: integer `9223372036854775808`, expected i64");
    EXPECT_EQ(decode_message<std::int64_t>("null"), "invalid type: null, expected i64");

    // An empty message shows only that decoding succeeded, so these compare the numbers too. The
    // two 64-bit maxima would come out rounded if they passed through a double on the way.
    EXPECT_EQ(json::read<std::int32_t>(value_of("-5")).value(), -5);
    EXPECT_EQ(json::read<std::int64_t>(value_of("9223372036854775807")).value(), INT64_MAX);
    EXPECT_EQ(json::read<std::uint64_t>(value_of("18446744073709551615")).value(), UINT64_MAX);
}

TEST(JsonDecode, OtherKinds) {
    EXPECT_EQ(json::read<double>(value_of("3")).value(), 3.0);
    EXPECT_EQ(json::read<double>(value_of("-3")).value(), -3.0);
    EXPECT_EQ(decode_message<double>("\"1\""), "invalid type: string \"1\", expected f64");
    EXPECT_EQ(decode_message<bool>("\"true\""),
              "invalid type: string \"true\", expected a boolean");
    EXPECT_EQ(decode_message<std::string>("{}"), "invalid type: map, expected a string");
    EXPECT_EQ(decode_message<std::vector<std::string>>("{}"),
              "invalid type: map, expected a sequence");
    EXPECT_EQ(decode_message<json::Object>("[]"), "invalid type: sequence, expected a map");
    EXPECT_EQ(decode_message<json::Array>("{}"), "invalid type: map, expected a sequence");
    EXPECT_EQ(decode_message<json::Value>("{}"), "");
    // Two layers are unwrapped here: value() takes the optional out of a successful result, and
    // has_value() then shows that null became an empty optional rather than an error.
    EXPECT_FALSE(json::read<std::optional<std::string>>(value_of("null")).value().has_value());
    EXPECT_EQ(*json::read<std::optional<std::string>>(value_of("\"x\"")).value(), "x");
    auto map = json::read<std::map<std::string, int>>(value_of(R"({"b":2,"a":1})")).value();
    EXPECT_EQ(map, (std::map<std::string, int>{{"a", 1}, {"b", 2}}));
}

// The wording depends on how many names there are: with none it says so, one stands alone, two are
// joined by "or", and three are listed after "one of". Names keep the order in which they are
// given.
TEST(JsonDecode, NameListsTakeTheirThreeForms) {
    EXPECT_EQ(json::unknown_field("x", {}).message, "unknown field `x`, there are no fields");
    EXPECT_EQ(json::unknown_field("x", {"a"}).message, "unknown field `x`, expected `a`");
    EXPECT_EQ(json::unknown_field("x", {"a", "b"}).message,
              "unknown field `x`, expected `a` or `b`");
    EXPECT_EQ(json::unknown_field("x", {"a", "b", "c"}).message,
              "unknown field `x`, expected one of `a`, `b`, `c`");
    EXPECT_EQ(json::unknown_variant("x", {}).message, "unknown variant `x`, there are no variants");
    EXPECT_EQ(json::unknown_variant("x", {"a"}).message, "unknown variant `x`, expected `a`");
    EXPECT_EQ(json::unknown_variant("Focus", {"focus", "close", "swap"}).message,
              "unknown variant `Focus`, expected one of `focus`, `close`, `swap`");
    EXPECT_EQ(json::missing_field("k").message, "missing field `k`");
    EXPECT_EQ(json::duplicate_field("k").message, "duplicate field `k`");
    EXPECT_EQ(json::invalid_length(3, "an array of length 4").message,
              "invalid length 3, expected an array of length 4");
}

enum class Axis { Horizontal, Vertical };
// The order of the entries matters, since error texts list the names in it: `horizontal` before
// `vertical`.
const json::Variants<Axis> kAxis{{"horizontal", Axis::Horizontal}, {"vertical", Axis::Vertical}};

// Names match by exact case, so "Vertical" is refused although "vertical" is known. The table also
// works backwards, from an enum value to its name.
TEST(JsonDecode, VariantsReadAndNameEnumStrings) {
    EXPECT_EQ(kAxis(value_of("\"vertical\"")).value(), Axis::Vertical);
    EXPECT_EQ(kAxis(value_of("\"Vertical\"")).message(),
              "unknown variant `Vertical`, expected `horizontal` or `vertical`");
    EXPECT_EQ(kAxis(value_of("5")).message(),
              "invalid type: integer `5`, expected variant identifier");
    EXPECT_EQ(kAxis.read(json::Value(), json::NullWord::Unit).message(),
              "invalid type: unit value, expected variant identifier");
    EXPECT_EQ(kAxis.name(Axis::Horizontal), "horizontal");

    // Used as a member's reader, the table has its failure placed after the offending string: in
    // {"axis": "diagonal"} the value fills columns 10 to 19, so the closing quote gives column 19.
    Axis axis = Axis::Horizontal;
    json::StructReader r("Split");
    r.required("axis", axis, kAxis);
    EXPECT_EQ(
        json::read_text(R"({"axis": "diagonal"})", [&](const json::Value& v) { return r.read(v); })
            .message(),
        "unknown variant `diagonal`, expected `horizontal` or `vertical` at line 1 column 19");
}

// An internally tagged record: {"type":"block","block_id":…} or {"type":"split",…}.
struct Node {
    // A block fills block_id and a split fills axis and children; the fields of the other kind
    // keep their defaults.
    std::string type;
    std::string block_id;
    Axis axis = Axis::Horizontal;
    // Node is still incomplete here, which std::vector allows for its element type; a direct Node
    // member would not compile.
    std::vector<Node> children;
};

// Reads the tag first, because its index in kTypes decides which members are declared afterwards.
// For a split the function hands itself to vector_of, so children are read to any depth the parser
// accepts.
Result<Node> read_node(const json::Value& v) {
    static constexpr std::string_view kTypes[] = {"block", "split"};
    auto index = json::read_tag(v, "type", kTypes, "internally tagged enum Layout");
    if (!index.ok()) return index.error();
    Node node;
    node.type = kTypes[*index];
    json::StructReader r(*index == 0 ? "Block" : "Split");
    // The tag was already read above. Without skip(), deny_unknown() would refuse it as an
    // undeclared member.
    r.skip("type").deny_unknown();
    if (*index == 0) {
        // Only this kind's members are declared, so an `axis` inside a block is an unknown field
        // and the error offers `block_id` alone.
        r.required("block_id", node.block_id);
    } else {
        r.required("axis", node.axis, kAxis);
        r.required("children", node.children, json::vector_of(read_node));
    }
    ORVANE_TRY(r.read(v));
    return node;
}

// Runs each text through both forms, since they may differ in more than the position. A repeated
// `type` is an error in the document form, which keeps repeated keys, but passes in the value
// form, where only the last one is left.
TEST(JsonDecode, InternallyTaggedRecords) {
    struct Case {
        // An empty expectation in either field below means that reading succeeds.
        std::string text;
        std::string from_text;
        std::string from_value;
    };
    const Case cases[] = {
        {R"({"type":"block","block_id":"t1"})", "", ""},
        {R"({"block_id":"t1","type":"block"})", "", ""},
        {R"({"type":"split","axis":"vertical","children":[{"type":"block","block_id":"t1"}]})", "",
         ""},
        {R"("block")",
         "invalid type: string \"block\", expected internally tagged enum Layout at line 1 column "
         "7",
         "invalid type: string \"block\", expected internally tagged enum Layout"},
        {R"({"block_id":"t1"})", "missing field `type` at line 1 column 17",
         "missing field `type`"},
        {R"({"type":"block","type":"block","block_id":"t1"})",
         "duplicate field `type` at line 1 column 22", ""},
        {R"({"type":"leaf"})",
         "unknown variant `leaf`, expected `block` or `split` at line 1 column 14",
         "unknown variant `leaf`, expected `block` or `split`"},
        {R"({"type":1})",
         "invalid type: integer `1`, expected variant identifier at line 1 column 9",
         "invalid type: integer `1`, expected variant identifier"},
        {R"({"type":"block"})", "missing field `block_id` at line 1 column 16",
         "missing field `block_id`"},
        {R"({"type":"block","block_id":"t1","axis":"vertical"})",
         "unknown field `axis`, expected `block_id` at line 1 column 38",
         "unknown field `axis`, expected `block_id`"},
        {"{\"type\":\"split\",\"axis\":\"vertical\",\"children\":[\n  {\"type\":\"block\"}]}",
         "missing field `block_id` at line 2 column 18", "missing field `block_id`"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(json::read_text(c.text, read_node).message(), c.from_text) << c.text;
        EXPECT_EQ(read_node(json::parse(c.text).value()).message(), c.from_value) << c.text;
    }
}

// Lists and maps pass on the failure of an element with the element's own place. In the list
// ending in 5, that number stands at column 35, where the error points.
TEST(JsonDecode, ListsAndMapsOfRecords) {
    auto list =
        json::read_text(R"([{"type":"block","block_id":"a"},{"type":"block","block_id":"b"}])",
                        json::vector_of(read_node));
    // Must stop the test on failure, because the lines below dereference the result; the size
    // check guards the index in the same way.
    ASSERT_TRUE(list.ok()) << list.message();
    ASSERT_EQ(list->size(), 2u);
    EXPECT_EQ((*list)[1].block_id, "b");
    EXPECT_EQ(
        json::read_text(R"([{"type":"block","block_id":"a"}, 5])", json::vector_of(read_node))
            .message(),
        "invalid type: integer `5`, expected internally tagged enum Layout at line 1 column 35");
    // A type error on an object points before it, and this one starts the text, hence column 0.
    EXPECT_EQ(json::read_text(R"({"x":1})", json::vector_of(read_node)).message(),
              "invalid type: map, expected a sequence at line 1 column 0");

    auto map = json::read_text(
        R"({"s2":{"type":"block","block_id":"b"},"s1":{"type":"block","block_id":"a"}})",
        json::map_of(read_node));
    ASSERT_TRUE(map.ok()) << map.message();
    // The text gives s2 first, yet s1 leads, as the resulting map is ordered by key and not by
    // source.
    EXPECT_EQ(map->begin()->first, "s1");
    // The inner record's closing brace is at column 22; the outer one would be 23.
    EXPECT_EQ(json::read_text(R"({"s1":{"type":"block"}})", json::map_of(read_node)).message(),
              "missing field `block_id` at line 1 column 22");
}

// Covers readers that fail on the top-level value itself, where no StructReader is there to add a
// place.
TEST(JsonDecode, ReaderFailuresOutsideMembersArePlacedAfterTheValue) {
    auto nothing_or_number = [](const json::Value& v) -> Result<std::optional<std::uint64_t>> {
        if (v.is_null()) return std::optional<std::uint64_t>();
        if (!v.is_u64()) return fail("not a count");
        return std::optional<std::uint64_t>(v.as_u64());
    };
    EXPECT_FALSE(json::read_text(" null ", nothing_or_number).value().has_value());
    EXPECT_EQ(*json::read_text("7", nothing_or_number).value(), 7u);
    EXPECT_EQ(json::read_text("\n\"x\" ", nothing_or_number).message(),
              "not a count at line 2 column 3");
    EXPECT_EQ(json::read_text("[1, 2]",
                              [](const json::Value& v) -> Result<int> {
                                  // With locate() a reader can place its own error: the end of
                                  // this array is its closing bracket, column 6, unlike a type
                                  // error, which would point before the array.
                                  return json::locate(
                                      json::invalid_length(2, "an array of length 4"), v);
                              })
                  .message(),
              "invalid length 2, expected an array of length 4 at line 1 column 6");
}

}  // namespace
