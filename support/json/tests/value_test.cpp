/*
 * Builds JSON values in code and checks what they hold through the accessors, through equality and
 * through the compact text of json::write. Since that text shows members in stored order, it
 * reveals whether a key was replaced where it stood or added at the end. No JSON is parsed here,
 * so these values carry no positions.
 */
#include "support/json/value.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "support/json/writer.h"

namespace {

TEST(JsonValue, ObjectSetReplacesInPlaceAndAppendKeepsRepeats) {
    json::Object o;
    o.set("b", 1);
    o.set("a", 2);
    o.set("b", 3);
    EXPECT_EQ(json::write(o), R"({"b":3,"a":2})");
    o.append("a", 4);
    EXPECT_EQ(json::write(o), R"({"b":3,"a":2,"a":4})");
    EXPECT_EQ(o.find("a")->as_u64(), 4u);  // the last occurrence
    EXPECT_EQ(o.find("c"), nullptr);
    // After the append the object holds b:3, a:2, a:4; the value form puts both a members before b
    // and keeps the later one, 4.
    EXPECT_EQ(json::write(json::Value(o).sorted()), R"({"a":4,"b":3})");
    // Initialiser lists build in order, a repeated key replacing in place.
    EXPECT_EQ(json::write(json::Object{{"z", 1}, {"y", 2}, {"z", 3}}), R"({"z":3,"y":2})");
}

TEST(JsonValue, ConstructionAndAccess) {
    std::optional<std::string> none;
    std::optional<std::string> some = "x";
    std::optional<int> number = -4;
    json::Object o{{"none", none},  {"some", some}, {"number", number},
                   {"flag", false}, {"text", "t"},  {"view", std::string_view("v")}};
    EXPECT_EQ(json::write(o),
              R"({"none":null,"some":"x","number":-4,"flag":false,"text":"t","view":"v"})");
    const json::Value v = o;
    EXPECT_TRUE(v.find("none")->is_null());
    EXPECT_EQ(v.find("number")->as_i64(), -4);
    EXPECT_FALSE(v.find("number")->is_u64());
    EXPECT_EQ(json::Value(5).find("x"), nullptr);
    // 2^63 is one above INT64_MAX, so it fits only the unsigned reading, while INT64_MAX itself
    // passes both.
    EXPECT_TRUE(json::Value(std::uint64_t{1} << 63).is_u64());
    EXPECT_FALSE(json::Value(std::uint64_t{1} << 63).is_i64());
    EXPECT_TRUE(json::Value(INT64_MAX).is_i64());
    EXPECT_EQ(json::Value(-3).as_double(), -3.0);
    const std::vector<int> numbers{3, 1};
    EXPECT_EQ(json::write(json::array_of(numbers, [](int n) { return n * 2; })), "[6,2]");
}

TEST(JsonValue, EqualityComparesContentsInOrder) {
    json::Object a{{"x", 1}, {"y", json::Array{json::Value("s")}}};
    json::Object b{{"y", json::Array{json::Value("s")}}, {"x", 1}};
    EXPECT_NE(json::Value(a), json::Value(b));
    EXPECT_EQ(json::Value(a).sorted(), json::Value(b).sorted());
    EXPECT_NE(json::Value(a).sorted(), json::Value(json::Object{{"x", 2}}).sorted());
    EXPECT_NE(json::Value(""), json::Value());
    // The kind counts as well as the content: false and 0 sit in different alternatives.
    EXPECT_NE(json::Value(false), json::Value(0));
    // Sorting a moved-from value gives the same as sorting a copy.
    json::Value copy = a;
    EXPECT_EQ(std::move(copy).sorted(), json::Value(b).sorted());
}

}  // namespace
