// Random documents read the same here as in an independent reader.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <random>
#include <string>

#include "support/json/parser.h"
#include "support/json/writer.h"

namespace {

// Builds random JSON text by appending to one string that is handed down through the helpers.
// Whatever they append must stay valid JSON, because the first test below asserts that each
// document parses. A fixed seed repeats the same documents under one standard library; how
// uniform_int_distribution maps its draws is left to the implementation.
class Generator {
  public:
    explicit Generator(unsigned seed) : random_(seed) {}

    std::string document() {
        std::string out;
        space(out);
        value(out, 0);
        space(out);
        return out;
    }

  private:
    // Gives 0 to n - 1, so n must be at least 1. pick(2) serves as a coin toss, pick(3) == 0 as a
    // one in three chance.
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }

    void space(std::string& out) {
        static const char kSpace[] = {' ', '\t', '\n', '\r'};
        while (pick(4) == 0)
            out += kSpace[pick(4)];
    }

    void value(std::string& out, int depth) {
        // Past depth 5 only the six scalar cases can be drawn, which ends the recursion.
        // Containers open at depths 0 to 5, so at most six nest, far below the parser's limit of
        // 127. Strings own two of the cases and so come up twice as often as null.
        switch (pick(depth > 5 ? 6 : 8)) {
            case 0:
                out += "null";
                break;
            case 1:
                out += pick(2) ? "true" : "false";
                break;
            case 2:
                integer(out);
                break;
            case 3:
                floating(out);
                break;
            case 4:
            case 5:
                string(out);
                break;
            case 6: {
                out += '[';
                const int n = pick(5);
                for (int i = 0; i < n; ++i) {
                    if (i) out += ',';
                    space(out);
                    value(out, depth + 1);
                    space(out);
                }
                out += ']';
                break;
            }
            default: {
                out += '{';
                const int n = pick(6);
                for (int i = 0; i < n; ++i) {
                    if (i) out += ',';
                    space(out);
                    // Few distinct keys, so repeats happen.
                    if (pick(3) == 0) {
                        // Yields k0, k1 or k2. string() can also produce k0, or an empty key, so
                        // repeats arise from both branches.
                        out += "\"k" + std::to_string(pick(3)) + "\"";
                    } else {
                        string(out);
                    }
                    space(out);
                    out += ':';
                    space(out);
                    value(out, depth + 1);
                    space(out);
                }
                out += '}';
            }
        }
    }

    void digits(std::string& out, int max) {
        // A first digit of 1 to 9 avoids a leading zero, which JSON forbids. With up to max - 1
        // more digits, the result has 1 to max of them.
        out += static_cast<char>('1' + pick(9));
        const int n = pick(max);
        for (int i = 0; i < n; ++i)
            out += static_cast<char>('0' + pick(10));
    }

    void integer(std::string& out) {
        const bool negative = pick(2);
        if (negative) out += '-';
        // Zero needs its own branch because digits() never starts with 0. The negative side writes
        // -1 instead of -0, which the two readers class differently.
        if (pick(6) == 0) {
            out += negative ? "1" : "0";
        } else {
            // One time in four the length may reach 25 digits, past the 20 of the largest 64-bit
            // integer, so the fallback from integer to double is exercised too.
            digits(out, pick(4) == 0 ? 25 : 8);
        }
    }

    void floating(std::string& out) {
        std::string number;
        if (pick(2)) number += '-';
        if (pick(3) == 0) {
            number += '0';
        } else {
            digits(number, 18);
        }
        bool fraction_or_exponent = false;
        if (pick(3)) {
            number += '.';
            const int n = 1 + pick(18);
            for (int i = 0; i < n; ++i)
                number += static_cast<char>('0' + pick(10));
            fraction_or_exponent = true;
        }
        if (pick(2)) {
            number += pick(2) ? 'e' : 'E';
            if (pick(2)) number += pick(2) ? '-' : '+';
            // The exponent stops at 279 so that the number stays finite: an integer part of at
            // most 18 digits is below 1e18, and 1e18 times 1e279 is 1e297, under the double limit
            // of about 1.8e308. A larger number would be refused as out of range.
            number += std::to_string(pick(280));
            fraction_or_exponent = true;
        }
        // Without a fraction or exponent the literal would read as an integer; -12 becomes -12.5
        // here.
        if (!fraction_or_exponent) number += ".5";
        out += number;
    }

    void string(std::string& out) {
        // Each piece is source text that is valid inside quotes by itself, so any sequence of them
        // is valid. The surrogate pair is one piece because half of it would be refused, and the
        // raw multi-byte characters are whole for the same reason.
        static const char* const kPieces[] = {"a",
                                              "Z",
                                              " ",
                                              "/",
                                              "\\\"",
                                              "\\\\",
                                              "\\/",
                                              "\\b",
                                              "\\f",
                                              "\\n",
                                              "\\r",
                                              "\\t",
                                              "\\u0000",
                                              "\\u001f",
                                              "\\u00e9",
                                              "\\u20AC",
                                              "\\ud83d\\ude00",
                                              "\xc3\xa9",
                                              "\xe2\x82\xac",
                                              "\xf0\x9f\x98\x80",
                                              "\x7f",
                                              "k0",
                                              "\xef\xbf\xbf"};
        out += '"';
        const int n = pick(8);
        for (int i = 0; i < n; ++i)
            out += kPieces[pick(sizeof kPieces / sizeof kPieces[0])];
        out += '"';
    }

    // Each draw advances this state, so adding or removing one pick() changes the documents that
    // follow.
    std::mt19937 random_;
};

// Whether our value equals the oracle's, kinds of numbers included.
::testing::AssertionResult same(const json::Value& ours, const nlohmann::json& theirs) {
    using Kind = json::Value::Kind;
    auto differ = [&] {
        return ::testing::AssertionFailure() << json::write(ours) << " vs " << theirs.dump();
    };
    switch (ours.kind()) {
        case Kind::Null:
            return theirs.is_null() ? ::testing::AssertionSuccess() : differ();
        case Kind::Bool:
            return theirs.is_boolean() && theirs.get<bool>() == ours.as_bool()
                       ? ::testing::AssertionSuccess()
                       : differ();
        case Kind::Unsigned:
            return theirs.is_number_unsigned() && theirs.get<std::uint64_t>() == ours.as_u64()
                       ? ::testing::AssertionSuccess()
                       : differ();
        // nlohmann's is_number_integer() is also true for unsigned numbers, so those have to be
        // ruled out to compare the kind.
        case Kind::Signed:
            return theirs.is_number_integer() && !theirs.is_number_unsigned() &&
                           theirs.get<std::int64_t>() == ours.as_i64()
                       ? ::testing::AssertionSuccess()
                       : differ();
        case Kind::Double:
            // "-0" is the double -0.0 here, the integer 0 there.
            if (ours.as_double() == 0 && theirs.is_number_integer() && theirs.get<int>() == 0) {
                return ::testing::AssertionSuccess();
            }
            // Exact equality is meant: a difference in the last bit of rounding counts as a
            // mismatch.
            return theirs.is_number_float() && theirs.get<double>() == ours.as_double()
                       ? ::testing::AssertionSuccess()
                       : differ();
        case Kind::String:
            return theirs.is_string() && theirs.get<std::string>() == ours.as_string()
                       ? ::testing::AssertionSuccess()
                       : differ();
        case Kind::Array: {
            if (!theirs.is_array() || theirs.size() != ours.as_array().size()) return differ();
            for (std::size_t i = 0; i < theirs.size(); ++i) {
                // Returning the nested result keeps the message down to the innermost pair that
                // differs instead of the whole document.
                auto r = same(ours.as_array()[i], theirs[i]);
                if (!r) return r;
            }
            return ::testing::AssertionSuccess();
        }
        case Kind::Object: {
            // Both in ascending key order, a repeated key once with its last value.
            if (!theirs.is_object() || theirs.size() != ours.as_object().size()) return differ();
            // The two iterators advance in step, and the size check above keeps this one from
            // passing the end. With {"k1":1,"k0":2,"k1":3} both sides give k0:2, then k1:3. ours
            // must be in value form, since a document keeps source order.
            auto it = theirs.begin();
            for (const json::Member& m : ours.as_object()) {
                if (it.key() != m.key) return differ();
                auto r = same(m.value, it.value());
                if (!r) return r;
                ++it;
            }
            return ::testing::AssertionSuccess();
        }
    }
    return differ();
}

TEST(JsonOracle, RandomDocumentsReadAlike) {
    Generator generate(20240601);
    for (int i = 0; i < 3000; ++i) {
        const std::string text = generate.document();
        auto ours = json::parse(text);
        ASSERT_TRUE(ours.ok()) << text << "\n" << ours.message();
        const nlohmann::json theirs = nlohmann::json::parse(text);
        ASSERT_TRUE(same(*ours, theirs)) << text;
        // Written text reads back to the same value, in both readers.
        const std::string written = json::write(*ours);
        ASSERT_EQ(json::parse(written).value(), *ours) << written;
        // Reading our output with the other reader catches a mistake that our writer and parser
        // share and that would cancel out in the check above.
        ASSERT_TRUE(same(*ours, nlohmann::json::parse(written))) << written;
        auto pretty = json::parse(json::write_pretty(*ours));
        ASSERT_TRUE(pretty.ok());
        ASSERT_EQ(*pretty, *ours);
        // The document form holds the same value once sorted.
        auto document = json::parse_document(text);
        ASSERT_TRUE(document.ok());
        ASSERT_EQ(document->sorted(), *ours) << text;
        // The written document may still hold repeated keys in source order; parsing it again
        // sorts them and keeps the last, which makes it comparable.
        ASSERT_EQ(json::parse(json::write(*document)).value(), *ours) << text;
    }
}

// The comparison runs one way: whatever our parser accepts after the damage, the other reader must
// accept with the same value. For a refusal only the presence of a position in the message is
// checked.
TEST(JsonOracle, DamagedDocumentsAreNeverReadDifferently) {
    Generator generate(99);
    // Edits draw from their own engine, so changing them leaves the sequence of generated
    // documents as it was.
    std::mt19937 random(5);
    static const char kBytes[] = "[]{},:\"\\ -+.0123456789eEtrufalsn\x01\x80\xff";
    int accepted = 0;
    for (int i = 0; i < 3000; ++i) {
        std::string text = generate.document();
        const int edits = 1 + static_cast<int>(random() % 3);
        // A one-character document such as 7 can be erased completely; the empty check then stops
        // the loop before the modulo by size would divide by zero.
        for (int e = 0; e < edits && !text.empty(); ++e) {
            const std::size_t at = random() % text.size();
            // The - 1 leaves out the literal's terminating NUL, so that byte is never drawn.
            const char byte = kBytes[random() % (sizeof kBytes - 1)];
            switch (random() % 3) {
                case 0:
                    text[at] = byte;
                    break;
                case 1:
                    text.insert(text.begin() + static_cast<std::ptrdiff_t>(at), byte);
                    break;
                default:
                    text.erase(at, 1);
            }
        }
        auto ours = json::parse(text);
        if (!ours.ok()) {
            EXPECT_NE(ours.message().find(" at line "), std::string::npos) << ours.message();
            continue;
        }
        ++accepted;
        nlohmann::json theirs;
        ASSERT_NO_THROW(theirs = nlohmann::json::parse(text)) << text;
        ASSERT_TRUE(same(*ours, theirs)) << text;
    }
    // Guards against a run in which each text was refused and nothing was compared.
    EXPECT_GT(accepted, 0);
}

}  // namespace
