/*
 * Checks the app's own JSON value against the parser and writer it is used with. Text is parsed
 * and then converted by read(), and values go back through toJson() before they are written.
 * Numbers are held as doubles, so the cases dwell on where a double stops being a usable integer.
 */
#include "app/core/client/json_value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "support/json/parser.h"
#include "support/json/writer.h"

namespace app {
namespace {

JSONValue readText(std::string_view text) {
    auto v = json::parse(text);
    EXPECT_TRUE(v.ok()) << v.message();
    return JSONValue::read(*v);
}

std::string writeText(const JSONValue& v) {
    auto written = v.toJson();
    EXPECT_TRUE(written.ok()) << written.message();
    return written.ok() ? json::write(*written) : "";
}

TEST(JSONValue, ReadsEachKind) {
    EXPECT_EQ(readText("true").kind(), JSONValue::Kind::Bool);
    EXPECT_EQ(readText("1"), JSONValue(1.0));
    EXPECT_EQ(readText(R"([1,"a",null])"), JSONValue(JSONValue::Array{1.0, "a", nullptr}));
    EXPECT_EQ(readText(R"({"a":{"b":[]}})").object()->at("a").object()->at("b"),
              JSONValue(JSONValue::Array{}));
}

// The limits are not symmetric: -2^63 is the smallest int64 and is accepted, while 2^63 is one
// past the largest and is not. Text and bools are never converted.
TEST(JSONValue, IntOnlyForWholeNumbersInRange) {
    struct {
        JSONValue value;
        std::optional<std::int64_t> expected;
    } cases[] = {
        {42.0, 42},
        {42.5, std::nullopt},
        {1e19, std::nullopt},
        {-1e19, std::nullopt},
        {std::nan(""), std::nullopt},
        {-0.0, 0},
        {-9223372036854775808.0, std::numeric_limits<std::int64_t>::min()},
        {9223372036854775808.0, std::nullopt},
        {"42", std::nullopt},
        {true, std::nullopt},
    };
    // The message is built only when the comparison fails, so writeText does not normally meet the
    // NaN case, which toJson() refuses.
    for (const auto& c : cases) EXPECT_EQ(c.value.intValue(), c.expected) << writeText(c.value);
}

TEST(JSONValue, WritesWholeNumbersAsIntegers) {
    EXPECT_EQ(writeText(24.0), "24");
    EXPECT_EQ(writeText(-3.0), "-3");
    EXPECT_EQ(writeText(0.5), "0.5");
    EXPECT_EQ(writeText(9007199254740992.0), "9007199254740992");
    EXPECT_EQ(writeText(JSONValue::Object{{"a", nullptr}, {"b", 80.0}}), R"({"a":null,"b":80})");
    // JSON has no form for infinity or NaN, and one such element fails the whole array.
    EXPECT_FALSE(JSONValue(std::numeric_limits<double>::infinity()).toJson().ok());
    EXPECT_FALSE(JSONValue(JSONValue::Array{std::nan("")}).toJson().ok());
}

TEST(JSONValue, Equality) {
    // The int 1 and the double 1.0 become the same number.
    EXPECT_EQ(JSONValue(JSONValue::Object{{"a", 1}}), JSONValue(JSONValue::Object{{"a", 1.0}}));
    EXPECT_NE(JSONValue(JSONValue::Array{1, 2}), JSONValue(JSONValue::Array{2, 1}));
    EXPECT_NE(JSONValue(nullptr), JSONValue(false));
    EXPECT_NE(JSONValue(std::nan("")), JSONValue(std::nan("")));
}

}  // namespace
}  // namespace app
