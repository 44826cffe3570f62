/*
 * Pins the writer's output byte by byte: string escapes, number text, compact and pretty layout.
 * Strings and doubles are also fed back through json::parse, so the text must be readable as well
 * as match. The layout tests share one object from sample(), which mixes nested and empty
 * containers with a replaced key. The random double test works out its own check for shortness
 * with std::to_chars instead of listing expected text.
 */
#include "support/json/writer.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "support/json/parser.h"

namespace {

TEST(JsonWriter, EscapesOnlyQuoteBackslashAndControlCharacters) {
    const std::pair<std::string, std::string> cases[] = {
        {"plain", R"("plain")"},
        {"say \"hi\"", R"("say \"hi\"")"},
        {"back\\slash", R"("back\\slash")"},
        {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
        {std::string("\0\x01\x0b\x1f", 4), R"("\u0000\u0001\u000b\u001f")"},
        {" \x7f", "\" \x7f\""},
        {"a/b</script>", R"("a/b</script>")"},
        {"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", "\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\""},
        // Bytes that are not UTF-8 would make the text unreadable: U+FFFD each.
        {"a\xff"
         "b",
         "\"a\xef\xbf\xbd"
         "b\""},
        {"\xc3", "\"\xef\xbf\xbd\""},
        {"\xed\xa0\x80", "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\""},
    };
    for (const auto& [text, expected] : cases) {
        std::string out;
        json::write_string(text, out);
        EXPECT_EQ(out, expected);
        // What is written always reads back (to the same text when it was UTF-8).
        auto back = json::parse(out);
        ASSERT_TRUE(back.ok()) << out;
    }
    EXPECT_EQ(json::parse(json::write(json::Value("\x01\"\\/\xc3\xa9")))->as_string(),
              "\x01\"\\/\xc3\xa9");
}

// The table sits on both sides of each switch of layout: 1e15 is still written out in full while
// 1e16 takes an exponent, and 0.00001 stays positional while 1e-6 does not. Whole numbers keep a
// trailing .0, so they read back as doubles, not integers.
TEST(JsonWriter, DoublesTakeTheShortestForm) {
    const std::pair<double, const char*> cases[] = {
        {1.0, "1.0"},
        {-0.0, "-0.0"},
        {0.0, "0.0"},
        {100.0, "100.0"},
        {1e15, "1000000000000000.0"},
        {1e16, "1e16"},
        {1.5e16, "1.5e16"},
        {1e-6, "1e-6"},
        {1.5e-7, "1.5e-7"},
        {0.00001, "0.00001"},
        {0.0001234, "0.0001234"},
        {1.5e300, "1.5e300"},
        {123.456, "123.456"},
        {-2.5, "-2.5"},
        {0.1, "0.1"},
        {0.30000000000000004, "0.30000000000000004"},
        {std::numeric_limits<double>::max(), "1.7976931348623157e308"},
        {std::numeric_limits<double>::denorm_min(), "5e-324"},
    };
    for (const auto& [d, expected] : cases) {
        EXPECT_EQ(json::format_double(d), expected);
        EXPECT_EQ(json::write(json::Value(d)), expected);
    }
    // NaN and the infinities are checked twice: write_double turns them into null text, and the
    // Value constructor does not store them as doubles at all.
    for (double d : {std::nan(""), std::numeric_limits<double>::infinity(),
                     -std::numeric_limits<double>::infinity()}) {
        std::string out;
        json::write_double(d, out);
        EXPECT_EQ(out, "null");
        EXPECT_TRUE(json::Value(d).is_null());
    }
}

TEST(JsonWriter, DoublesReadBackExactly) {
    std::mt19937_64 random(7);
    for (int i = 0; i < 20000; ++i) {
        // Random bits rather than random values spread the samples over the whole exponent range,
        // tiny and huge magnitudes alike; patterns that decode to NaN or infinity are skipped.
        std::uint64_t bits = random();
        double d;
        std::memcpy(&d, &bits, sizeof d);
        if (!std::isfinite(d)) continue;
        const std::string text = json::format_double(d);
        auto back = json::parse(text);
        ASSERT_TRUE(back.ok()) << text;
        ASSERT_TRUE(back->is_double()) << text;
        // Compared apart from the value because 0.0 == -0.0 would hide a lost sign.
        ASSERT_EQ(std::signbit(back->as_double()), std::signbit(d)) << text;
        ASSERT_EQ(back->as_double(), d) << text;
        // Shortest: no text with one significant digit less reads back.
        std::string digits;
        for (char c : text.substr(0, text.find('e'))) {
            if (c >= '0' && c <= '9') digits += c;
        }
        // Zeros at either end only place the decimal point: 0.0001234 collects 00001234 and 100.0
        // collects 1000, which leave 1234 and 1.
        digits.erase(0, digits.find_first_not_of('0'));
        digits.erase(digits.find_last_not_of('0') + 1);
        const int significant = static_cast<int>(digits.size());
        if (significant > 1) {
            char fewer[64];
            // Scientific precision counts digits after the point, so significant - 2 asks for one
            // digit fewer in total: 123.456 has six, and precision 4 gives 1.2346e+02 with five.
            auto end = std::to_chars(fewer, fewer + sizeof fewer, d, std::chars_format::scientific,
                                     significant - 2)
                           .ptr;
            double rounded = 0;
            // When rounding up leaves the double range, from_chars leaves rounded at 0, which
            // still differs from d.
            std::from_chars(fewer, end, rounded);
            ASSERT_NE(rounded, d) << text;
        }
    }
}

json::Object sample() {
    json::Object o;
    o.set("zeta", 1);
    o.set("alpha",
          json::Array{json::Value(true), json::Value(), json::Value(-3), json::Value(2.5)});
    o.set("empty_list", json::Array{});
    o.set("empty_map", json::Object{});
    o.set("nested", json::Object{{"b", "x"}, {"a", json::Array{json::Value(1)}}});
    o.set("zeta", 2);  // replaced in place
    return o;
}

TEST(JsonWriter, CompactTextKeepsDeclarationOrderAndValueFormSorts) {
    const json::Value value = sample();
    EXPECT_EQ(json::write(value),
              R"({"zeta":2,"alpha":[true,null,-3,2.5],"empty_list":[],"empty_map":{},)"
              R"("nested":{"b":"x","a":[1]}})");
    // Sorting reaches into nested objects, so a comes before b there too, while array elements
    // keep their order.
    EXPECT_EQ(json::write(value.sorted()),
              R"({"alpha":[true,null,-3,2.5],"empty_list":[],"empty_map":{},)"
              R"("nested":{"a":[1],"b":"x"},"zeta":2})");
}

TEST(JsonWriter, PrettyTextIndentsByTwoSpaces) {
    EXPECT_EQ(json::write_pretty(sample()),
              "{\n"
              "  \"zeta\": 2,\n"
              "  \"alpha\": [\n"
              "    true,\n"
              "    null,\n"
              "    -3,\n"
              "    2.5\n"
              "  ],\n"
              "  \"empty_list\": [],\n"
              "  \"empty_map\": {},\n"
              "  \"nested\": {\n"
              "    \"b\": \"x\",\n"
              "    \"a\": [\n"
              "      1\n"
              "    ]\n"
              "  }\n"
              "}");
    EXPECT_EQ(json::write_pretty(json::Array{}), "[]");
    EXPECT_EQ(json::write_pretty(json::Value("s")), "\"s\"");
    // A record written at a given level, as inside a list.
    EXPECT_EQ(json::write_pretty(json::Object{{"id", "h1"}}, 1), "{\n    \"id\": \"h1\"\n  }");
}

TEST(JsonWriter, IntegersAtTheirLimits) {
    EXPECT_EQ(json::write(json::Value(UINT64_MAX)), "18446744073709551615");
    EXPECT_EQ(json::write(json::Value(INT64_MIN)), "-9223372036854775808");
    EXPECT_EQ(json::write(json::Value(std::int64_t{5})), "5");
    EXPECT_TRUE(json::Value(std::int64_t{5}).is_u64());  // non-negative: unsigned kind
    EXPECT_EQ(json::Value(std::int64_t{5}), json::Value(5u));
    // Equality looks at the kind first, so 1 and 1.0 differ; both zeros are doubles and compare
    // equal although they are written as 0.0 and -0.0.
    EXPECT_NE(json::Value(1), json::Value(1.0));
    EXPECT_EQ(json::Value(0.0), json::Value(-0.0));
}

}  // namespace
