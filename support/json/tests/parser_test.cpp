/*
 * Checks json::parse and json::parse_document, mostly with tables of inputs and exact expected
 * results. The first gives a value form with sorted keys, a repeated key reduced to its last value
 * and no positions; the second keeps source order, repeats and byte offsets, and sorted() turns it
 * into the first. Error messages are compared whole, so wording, line and column are all part of
 * what callers may rely on. Both forms must fail alike, which is why the error and depth tests run
 * each text through both.
 */
#include "support/json/parser.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "support/json/writer.h"

namespace {

struct SyntaxCase {
    std::string text;
    std::string message;
};

TEST(JsonParser, SyntaxErrorsNameTheirPlace) {
    const SyntaxCase cases[] = {
        {"", "EOF while parsing a value at line 1 column 0"},
        {"   ", "EOF while parsing a value at line 1 column 3"},
        {"x", "expected value at line 1 column 1"},
        {"[,1]", "expected value at line 1 column 2"},
        {"{\"a\":}", "expected value at line 1 column 6"},
        {"1 2", "trailing characters at line 1 column 3"},
        {"[1]\n  x", "trailing characters at line 2 column 3"},
        {"{}}", "trailing characters at line 1 column 3"},
        {"[1,2", "EOF while parsing a list at line 1 column 4"},
        {"[1,", "EOF while parsing a value at line 1 column 3"},
        {"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
        {"{\"a\"", "EOF while parsing an object at line 1 column 4"},
        {"{", "EOF while parsing an object at line 1 column 1"},
        {"{\"a\":1,", "EOF while parsing a value at line 1 column 7"},
        {"[1 2]", "expected `,` or `]` at line 1 column 4"},
        {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
        {"{\"a\" 1}", "expected `:` at line 1 column 6"},
        {"{1:2}", "key must be a string at line 1 column 2"},
        {"[1,]", "trailing comma at line 1 column 4"},
        {"{\"a\":1,}", "trailing comma at line 1 column 8"},
        {"tru", "EOF while parsing a value at line 1 column 3"},
        {"trux", "expected ident at line 1 column 4"},
        {"nul", "EOF while parsing a value at line 1 column 3"},
        {"{\n  \"a\": tru\n}", "expected ident at line 3 column 0"},
        {"\"abc", "EOF while parsing a string at line 1 column 4"},
        {"\"a\\x\"", "invalid escape at line 1 column 4"},
        {"\"a\\", "EOF while parsing a string at line 1 column 3"},
        {std::string("\"a\x01\""),
         "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
        {"\"a\nb\"",
         "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
        {"\"\\u12G4\"", "invalid escape at line 1 column 7"},
        {"\"\\u12\"", "EOF while parsing a string at line 1 column 6"},
        {"\"\\udc00\"", "lone leading surrogate in hex escape at line 1 column 7"},
        {"\"\\ud800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13"},
        {"\"\\ud800\"", "unexpected end of hex escape at line 1 column 8"},
        {"\"\\ud800\\n\"", "unexpected end of hex escape at line 1 column 9"},
        {"\"\\ud800", "EOF while parsing a string at line 1 column 7"},
        {"01", "invalid number at line 1 column 2"},
        {"-", "EOF while parsing a value at line 1 column 1"},
        {"-a", "invalid number at line 1 column 2"},
        {"1.", "EOF while parsing a value at line 1 column 2"},
        {"1.e5", "invalid number at line 1 column 3"},
        {"[1.]", "invalid number at line 1 column 4"},
        {"1e", "EOF while parsing a value at line 1 column 2"},
        {"1e+x", "invalid number at line 1 column 4"},
        {"1e400", "number out of range at line 1 column 5"},
        {"[-1.5e99999999999]", "number out of range at line 1 column 17"},
        {"+1", "expected value at line 1 column 1"},
        // Invalid UTF-8 in a string is refused once the string is read;
        // outside strings it is simply no JSON.
        {"\"\xff\"", "invalid unicode code point at line 1 column 3"},
        {"[\"ok\", \"\xc3\x28\"]", "invalid unicode code point at line 1 column 11"},
        {"\"\xed\xa0\x80\"", "invalid unicode code point at line 1 column 5"},
        {"\xef\xbb\xbf{}", "expected value at line 1 column 1"},
    };
    for (const auto& c : cases) {
        auto value = json::parse(c.text);
        // A text that is wrongly accepted ends the test here, since there would be no error to
        // look at; a wrong message lets the remaining cases run.
        ASSERT_FALSE(value.ok()) << c.text;
        EXPECT_EQ(value.error().message, c.message) << c.text;
        auto document = json::parse_document(c.text);
        ASSERT_FALSE(document.ok()) << c.text;
        EXPECT_EQ(document.error().message, c.message) << c.text;
    }
}

TEST(JsonParser, NestingDeeperThan127IsRefused) {
    // Arrays and objects are tried separately, as both count towards the same limit.
    for (const char* open : {"[", "{\"k\":"}) {
        const std::string close = open[0] == '[' ? "]" : "}";
        std::string ok, deep;
        for (int i = 0; i < 127; ++i)
            ok += open;
        // The innermost object needs a value after its colon, so a scalar goes in the middle; it
        // adds no level.
        ok += "0";
        for (int i = 0; i < 127; ++i)
            ok += close;
        EXPECT_TRUE(json::parse(ok).ok()) << open;
        EXPECT_TRUE(json::parse_document(ok).ok()) << open;

        std::string text;
        for (int i = 0; i < 128; ++i)
            text += open;
        // The place is that of the 128th opening bracket, after 127 whole openers: 1 * 127 + 1 =
        // 128 for arrays and 5 * 127 + 1 = 636 for objects. The text is never closed, so the
        // refusal has to come at that bracket and not from the end of input.
        const std::size_t column = (std::string(open).size()) * 127 + 1;
        const std::string expected =
            "recursion limit exceeded at line 1 column " + std::to_string(column);
        EXPECT_EQ(json::parse(text).message(), expected);
        EXPECT_EQ(json::parse_document(text).message(), expected);
    }
    // Hostile depth far beyond the limit is refused without exhausting the stack.
    EXPECT_EQ(json::parse(std::string(1'000'000, '[')).message(),
              "recursion limit exceeded at line 1 column 128");
}

// An integer literal is Unsigned if it fits 64 bits, Signed if it is negative and fits, and Double
// beyond that. A fraction or exponent makes it Double even when the value is whole, as with 1e2.
// Too small a number becomes zero, while too large a one, such as 1e400, is an error.
TEST(JsonParser, NumberKindsFollowTheLiteral) {
    using Kind = json::Value::Kind;
    struct Case {
        std::string text;
        Kind kind;
        double value;
    };
    const Case cases[] = {
        {"0", Kind::Unsigned, 0},
        {"42", Kind::Unsigned, 42},
        {"18446744073709551615", Kind::Unsigned, 18446744073709551615.0},
        {"18446744073709551616", Kind::Double, 18446744073709551616.0},
        {"-1", Kind::Signed, -1},
        {"-9223372036854775808", Kind::Signed, -9223372036854775808.0},
        {"-9223372036854775809", Kind::Double, -9223372036854775809.0},
        {"1.0", Kind::Double, 1.0},
        {"1e2", Kind::Double, 100.0},
        {"1E+2", Kind::Double, 100.0},
        {"0.5e-1", Kind::Double, 0.05},
        {"1e-400", Kind::Double, 0.0},
    };
    for (const auto& c : cases) {
        auto v = json::parse(c.text);
        ASSERT_TRUE(v.ok()) << c.text << ": " << v.message();
        EXPECT_EQ(v->kind(), c.kind) << c.text;
        EXPECT_EQ(v->as_double(), c.value) << c.text;
    }
    // The table compares as double, where 18446744073709551615 and 18446744073709551616 are the
    // same number. Only the integer accessors show that the last digits survived.
    EXPECT_EQ(json::parse("18446744073709551615")->as_u64(), UINT64_MAX);
    EXPECT_EQ(json::parse("-9223372036854775808")->as_i64(), INT64_MIN);
    // "-0" reads as the double -0.0, as serde-style readers do.
    auto negative_zero = json::parse("-0");
    ASSERT_TRUE(negative_zero->is_double());
    // -0.0 == 0.0 holds, so the sign has to be asked for separately. The next line expects it to
    // outlast underflow to zero as well.
    EXPECT_TRUE(std::signbit(negative_zero->as_double()));
    EXPECT_TRUE(std::signbit(json::parse("-1e-400")->as_double()));
}

// From 2^53 = 9007199254740992 upwards doubles lie 2 apart, so ...993 is a tie between ...992 and
// ...994, and ...995 one between ...994 and ...996. The .0 matters: without it these literals
// would be kept exactly as integers. 2.4703282292062328e-324 is just over half the smallest
// subnormal and must round up to it, not down to zero.
TEST(JsonParser, NumbersAreCorrectlyRounded) {
    const std::pair<const char*, double> cases[] = {
        {"0.1", 0.1},
        {"9007199254740993.0", 9007199254740992.0},  // halfway: ties to even
        {"9007199254740995.0", 9007199254740996.0},
        {"2.4703282292062328e-324", std::numeric_limits<double>::denorm_min()},
        {"1.7976931348623157e308", std::numeric_limits<double>::max()},
        {"2.2250738585072011e-308", 2.2250738585072011e-308},
        {"123456789012345678901234567890", 1.2345678901234568e29},
    };
    for (const auto& [text, expected] : cases) {
        auto v = json::parse(text);
        ASSERT_TRUE(v.ok()) << text;
        EXPECT_EQ(v->as_double(), expected) << text;
    }
}

TEST(JsonParser, StringsDecodeEscapesAndKeepUtf8) {
    // The raw literal hands the backslashes to the parser undecoded. The surrogate pair joins as
    // 0x10000 + (0x3d << 10) + 0x200 = 0x1F600, which takes four bytes in UTF-8.
    auto v = json::parse(R"("\u00e9\ud83d\ude00\/\b\f\n\r\t\"\\ é")");
    ASSERT_TRUE(v.ok()) << v.message();
    EXPECT_EQ(v->as_string(), "\xc3\xa9\xf0\x9f\x98\x80/\b\f\n\r\t\"\\ \xc3\xa9");
    // The expected string is built with a length because a plain "\0" literal would convert to an
    // empty one.
    EXPECT_EQ(json::parse(R"("\u0000")")->as_string(), std::string(1, '\0'));
    EXPECT_EQ(json::parse("\"\x7f\"")->as_string(), "\x7f");
}

TEST(JsonParser, ValueFormSortsKeysAndKeepsTheLastOfRepeatedOnes) {
    const std::string text =
        R"({"b":1,"a":{"d":1,"c":[{"z":0,"y":1}]},"b":3,"t2":0,"t10":0,"B":0,"é":0})";
    auto value = json::parse(text);
    ASSERT_TRUE(value.ok());
    // Keys sort by bytes at each level: B before a, t10 before t2 because 1 is less than 2, and é
    // last because its first byte is 0xC3.
    EXPECT_EQ(json::write(*value),
              R"({"B":0,"a":{"c":[{"y":1,"z":0}],"d":1},"b":3,"t10":0,"t2":0,"é":0})");
    EXPECT_FALSE(value->has_position());

    auto document = json::parse_document(text);
    ASSERT_TRUE(document.ok());
    // The output can match the source exactly because this text has no white space between tokens.
    EXPECT_EQ(json::write(*document), text);
    EXPECT_EQ(document->find("b")->as_u64(), 3u);  // the last occurrence
    EXPECT_EQ(document->sorted(), *value);
}

TEST(JsonParser, DocumentValuesRememberWhereTheyStood) {
    const std::string text = "{\n  \"key\": [1, \"two\"]\n}";
    auto document = json::parse_document(text);
    ASSERT_TRUE(document.ok());
    EXPECT_EQ(document->begin_offset(), 0u);
    EXPECT_EQ(document->end_offset(), text.size());
    const json::Member& member = document->as_object().members()[0];
    // key_end is the offset just past the key's closing quote, before the colon.
    EXPECT_EQ(text.substr(0, member.key_end), "{\n  \"key\"");
    const json::Value& array = member.value;
    EXPECT_EQ(text.substr(array.begin_offset(), array.end_offset() - array.begin_offset()),
              "[1, \"two\"]");
    const json::Value& two = array.as_array()[1];
    EXPECT_EQ(text.substr(two.begin_offset(), two.end_offset() - two.begin_offset()), "\"two\"");
    auto p = json::position_at(text, two.end_offset());
    EXPECT_EQ(p.line, 2u);
    EXPECT_EQ(p.column, 18u);
}

// JSON allows just space, tab, carriage return and newline here. Form feed and vertical tab are
// refused, although isspace() accepts them.
TEST(JsonParser, OnlyWhiteSpaceMaySurroundTheValue) {
    EXPECT_TRUE(json::parse(" \t\r\n{} \n").ok());
    EXPECT_EQ(json::parse("{}\f").message(), "trailing characters at line 1 column 3");
    EXPECT_EQ(json::parse("\v{}").message(), "expected value at line 1 column 1");
}

}  // namespace
