/*
 * Reads JSON text by recursive descent and reports failures with a line and column. One cursor,
 * index_, moves forward through the text; parse_value() looks at the next character and hands over
 * to the method for that kind, and arrays and objects call it again for their contents. A method
 * that fails stores the message in error_ and returns false, and each caller passes that false up
 * at once until run() turns it into a Result. parse() sorts the outcome and keeps no positions,
 * while parse_document() keeps the members in text order with their offsets.
 */
#include "support/json/parser.h"

#include <charconv>
#include <cstdint>
#include <limits>
#include <string>
#include <system_error>

#include "support/json/utf8.h"

namespace json {

// Since `offset` is one past the character meant, the difference from the line start is already a
// column counted from 1. In "[1,\n x" the x has index 5, so the offset is 6, the line starts at 4
// and the column is 2. Columns count bytes, not characters.
Position position_at(std::string_view text, std::size_t offset) {
    if (offset > text.size()) offset = text.size();
    Position p;
    std::size_t line_start = 0;
    for (std::size_t i = 0; i < offset; ++i) {
        if (text[i] == '\n') {
            ++p.line;
            line_start = i + 1;
        }
    }
    p.column = offset - line_start;
    return p;
}

namespace {

// Positions follow the serde_json reader: errors found on a character already
// consumed name that character (offset just past it); errors found by looking
// at the next character name the next one.
class Parser {
  public:
    Parser(std::string_view text, bool keep_positions)
        : text_(text), keep_positions_(keep_positions) {}

    Result<Value> run() {
        Value root;
        if (!parse_value(root, 0)) return std::move(error_);
        skip_white_space();
        // A document is exactly one value, so after it only white space may follow: `1 2` fails at
        // the 2.
        if (index_ < text_.size()) {
            peek_error("trailing characters");
            return std::move(error_);
        }
        return root;
    }

  private:
    bool at_end() const { return index_ >= text_.size(); }
    // The caller must have ruled out at_end(). The cast matters where char is signed: without it,
    // bytes of 0x80 and above would be negative and parse_string() would take them for control
    // characters.
    unsigned char peek() const { return static_cast<unsigned char>(text_[index_]); }

    void skip_white_space() {
        while (!at_end()) {
            unsigned char c = peek();
            if (c != ' ' && c != '\n' && c != '\t' && c != '\r') return;
            ++index_;
        }
    }

    // Failure at `offset` (one past the character it names).
    bool error_at(const char* message, std::size_t offset) {
        // The text is scanned again from its start to find the line, which happens only on
        // failure, so normal parsing need not count lines.
        Position p = position_at(text_, offset);
        error_ = Error(std::string(message) + " at line " + std::to_string(p.line) + " column " +
                       std::to_string(p.column));
        return false;
    }
    // Failure at the consumed character before index_.
    bool error(const char* message) { return error_at(message, index_); }
    // Failure at the character at index_ (not consumed).
    bool peek_error(const char* message) {
        // Steps over the character at index_ so that it is the one named. At the end of the text
        // there is none, and the offset stays at the text's size.
        return error_at(message, index_ + 1 < text_.size() ? index_ + 1 : text_.size());
    }

    // Skips leading white space but leaves what follows the value to the caller. `out` is
    // meaningful only when this returns true.
    bool parse_value(Value& out, int depth) {
        skip_white_space();
        if (at_end()) return peek_error("EOF while parsing a value");
        const std::size_t begin = index_;
        switch (peek()) {
            case 'n':
                ++index_;
                if (!parse_ident("ull")) return false;
                out = Value();
                break;
            case 't':
                ++index_;
                if (!parse_ident("rue")) return false;
                out = Value(true);
                break;
            case 'f':
                ++index_;
                if (!parse_ident("alse")) return false;
                out = Value(false);
                break;
            case '-':
                ++index_;
                if (!parse_number(out, begin, false)) return false;
                break;
            case '"': {
                ++index_;
                std::string s;
                if (!parse_string(s)) return false;
                out = Value(std::move(s));
                break;
            }
            case '[':
                // The outermost value has depth 0, so kMaxDepth containers may be nested and the
                // next one fails before its bracket is consumed. This bounds the recursion, and
                // with it the use of the stack, on deeply nested input.
                if (depth >= kMaxDepth) return peek_error("recursion limit exceeded");
                ++index_;
                if (!parse_array(out, depth + 1)) return false;
                break;
            case '{':
                if (depth >= kMaxDepth) return peek_error("recursion limit exceeded");
                ++index_;
                if (!parse_object(out, depth + 1)) return false;
                break;
            default:
                if (peek() >= '0' && peek() <= '9') {
                    if (!parse_number(out, begin, true)) return false;
                    break;
                }
                return peek_error("expected value");
        }
        if (keep_positions_) {
            // Done after the switch because each case assigns `out` as a whole. The casts lose
            // nothing, as parse_document() turns away texts whose offsets might not fit in 32
            // bits.
            out.set_position(static_cast<std::uint32_t>(begin), static_cast<std::uint32_t>(index_));
        }
        return true;
    }

    bool parse_ident(std::string_view rest) {
        for (char expected : rest) {
            if (at_end()) return error("EOF while parsing a value");
            char c = text_[index_++];
            // The character is already consumed, so error() names the one that differs: `nulx`
            // fails at the x. Extra letters after a full word, as in `nullx`, are left for the
            // caller to reject.
            if (c != expected) return error("expected ident");
        }
        return true;
    }

    bool parse_array(Value& out, int depth) {
        Array items;
        bool first = true;
        for (;;) {
            skip_white_space();
            if (at_end()) return peek_error("EOF while parsing a list");
            if (peek() == ']') break;
            // A comma counts as a separator only after an element. In `[,1]` the first pass goes
            // to the branch below, and parse_value() then reports "expected value" at the comma.
            // In `[1,]` the comma is taken here and the bracket after it is a trailing comma.
            if (peek() == ',' && !first) {
                ++index_;
                skip_white_space();
                if (at_end()) return peek_error("EOF while parsing a value");
                if (peek() == ']') return peek_error("trailing comma");
            } else if (first) {
                first = false;
            } else {
                return peek_error("expected `,` or `]`");
            }
            items.emplace_back();
            if (!parse_value(items.back(), depth)) return false;
        }
        ++index_;  // ']'
        out = Value(std::move(items));
        return true;
    }

    bool parse_object(Value& out, int depth) {
        Object object;
        bool first = true;
        for (;;) {
            skip_white_space();
            if (at_end()) return peek_error("EOF while parsing an object");
            if (peek() == '}') break;
            if (peek() == ',' && !first) {
                ++index_;
                skip_white_space();
            } else if (first) {
                first = false;
            } else {
                return peek_error("expected `,` or `}`");
            }
            if (at_end()) return peek_error("EOF while parsing a value");
            if (peek() == '}') return peek_error("trailing comma");
            if (peek() != '"') return peek_error("key must be a string");
            ++index_;
            std::string key;
            if (!parse_string(key)) return false;
            // Taken before white space is skipped, so the offset lies just past the closing quote
            // of the key.
            const std::size_t key_end = index_;
            skip_white_space();
            if (at_end()) return peek_error("EOF while parsing an object");
            if (peek() != ':') return peek_error("expected `:`");
            ++index_;
            object.append(std::move(key), Value());
            // The member is added with a null value and then filled in place. The reference stays
            // good during the nested call, because that call builds its own containers and does
            // not touch this object.
            Member& member = object.members().back();
            if (keep_positions_) member.key_end = static_cast<std::uint32_t>(key_end);
            if (!parse_value(member.value, depth)) return false;
        }
        ++index_;  // '}'
        out = Value(std::move(object));
        return true;
    }

    // index_ is just past the opening quote.
    bool parse_string(std::string& out) {
        for (;;) {
            // Plain characters are copied in whole runs, and the loop stops only for a quote, a
            // backslash, a control character or the end of the text. For `ab\ncd` it copies ab,
            // lets parse_escape() add the line feed, then copies cd.
            const std::size_t run = index_;
            while (!at_end()) {
                unsigned char c = peek();
                if (c == '"' || c == '\\' || c < 0x20) break;
                ++index_;
            }
            out.append(text_.data() + run, index_ - run);
            if (at_end()) return error("EOF while parsing a string");
            unsigned char c = peek();
            ++index_;
            if (c == '"') break;
            if (c != '\\')
                return error("control character (\\u0000-\\u001F) found while parsing a string");
            if (!parse_escape(out)) return false;
        }
        // Escapes only ever add whole sequences, so checking the result checks
        // the raw bytes of the text.
        if (!is_valid_utf8(out)) return error("invalid unicode code point");
        return true;
    }

    bool parse_escape(std::string& out) {
        if (at_end()) return error("EOF while parsing a string");
        char c = text_[index_++];
        switch (c) {
            case '"':
                out += '"';
                return true;
            case '\\':
                out += '\\';
                return true;
            case '/':
                out += '/';
                return true;
            case 'b':
                out += '\b';
                return true;
            case 'f':
                out += '\f';
                return true;
            case 'n':
                out += '\n';
                return true;
            case 'r':
                out += '\r';
                return true;
            case 't':
                out += '\t';
                return true;
            case 'u':
                return parse_unicode_escape(out);
            default:
                return error("invalid escape");
        }
    }

    bool decode_hex(std::uint32_t& n) {
        // index_ never passes the end of the text, so this subtraction cannot wrap around.
        if (text_.size() - index_ < 4) {
            index_ = text_.size();
            return error("EOF while parsing a string");
        }
        n = 0;
        bool ok = true;
        for (int i = 0; i < 4; ++i) {
            char c = text_[index_ + static_cast<std::size_t>(i)];
            std::uint32_t digit;
            if (c >= '0' && c <= '9') {
                digit = static_cast<std::uint32_t>(c - '0');
            } else if (c >= 'a' && c <= 'f') {
                digit = static_cast<std::uint32_t>(c - 'a' + 10);
            } else if (c >= 'A' && c <= 'F') {
                digit = static_cast<std::uint32_t>(c - 'A' + 10);
            } else {
                // The loop goes on after a bad digit so that all four characters are consumed, and
                // the error then names the fourth one whichever was wrong.
                ok = false;
                digit = 0;
            }
            n = n * 16 + digit;
        }
        index_ += 4;
        if (!ok) return error("invalid escape");
        return true;
    }

    bool parse_unicode_escape(std::string& out) {
        std::uint32_t n = 0;
        if (!decode_hex(n)) return false;
        if (n >= 0xDC00 && n <= 0xDFFF) return error("lone leading surrogate in hex escape");
        if (n >= 0xD800 && n <= 0xDBFF) {
            if (at_end()) return error("EOF while parsing a string");
            if (text_[index_++] != '\\') return error("unexpected end of hex escape");
            if (at_end()) return error("EOF while parsing a string");
            if (text_[index_++] != 'u') return error("unexpected end of hex escape");
            std::uint32_t n2 = 0;
            if (!decode_hex(n2)) return false;
            if (n2 < 0xDC00 || n2 > 0xDFFF) return error("lone leading surrogate in hex escape");
            n = (((n - 0xD800) << 10) | (n2 - 0xDC00)) + 0x10000;
        }
        append_utf8(n, out);
        return true;
    }

    // Writes one to four bytes, with the high bits first. 0xE9 takes two: 0xC0 | 3 is 0xC3 and
    // 0x80 | 0x29 is 0xA9. The caller has already joined or refused surrogates, so none arrive
    // here.
    static void append_utf8(std::uint32_t c, std::string& out) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }

    bool digit_next() const { return !at_end() && peek() >= '0' && peek() <= '9'; }

    // index_ is at the first digit (just past '-' for a negative number).
    bool parse_number(Value& out, std::size_t begin, bool positive) {
        if (at_end()) return error("EOF while parsing a value");
        const char first = text_[index_++];
        std::uint64_t significand = 0;
        bool overflow = false;
        std::size_t integer_digits = 1;
        if (first == '0') {
            // A leading zero must stand alone: `01` fails at the 1, while `0`, `0.5` and `0e3` go
            // on.
            if (digit_next()) return peek_error("invalid number");
        } else if (first >= '1' && first <= '9') {
            significand = static_cast<std::uint64_t>(first - '0');
            while (digit_next()) {
                const auto digit = static_cast<std::uint64_t>(peek() - '0');
                // Tests before multiplying, so nothing wraps. With 1844674407370955161 so far, a 5
                // still fits and gives the largest 64-bit value, but a 6 does not. After an
                // overflow the digits are only counted, and the number is read as a double from
                // its text.
                if (significand > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
                    overflow = true;
                } else if (!overflow) {
                    significand = significand * 10 + digit;
                }
                ++index_;
                ++integer_digits;
            }
        } else {
            return error("invalid number");
        }
        bool is_float = overflow;
        std::size_t fraction_zeros = 0;  // zeros right after '.' (for the magnitude)
        bool fraction_nonzero = false;
        if (!at_end() && peek() == '.') {
            ++index_;
            std::size_t digits = 0;
            while (digit_next()) {
                if (!fraction_nonzero && peek() == '0') ++fraction_zeros;
                if (peek() != '0') fraction_nonzero = true;
                ++index_;
                ++digits;
            }
            if (digits == 0) {
                if (at_end()) return peek_error("EOF while parsing a value");
                return peek_error("invalid number");
            }
            is_float = true;
        }
        std::int64_t exponent = 0;
        if (!at_end() && (peek() == 'e' || peek() == 'E')) {
            ++index_;
            bool negative_exponent = false;
            if (!at_end() && (peek() == '+' || peek() == '-')) {
                negative_exponent = peek() == '-';
                ++index_;
            }
            if (at_end()) return error("EOF while parsing a value");
            const char d = text_[index_++];
            if (d < '0' || d > '9') return error("invalid number");
            exponent = d - '0';
            while (digit_next()) {
                // Further digits are consumed but ignored once the exponent reaches a thousand
                // million, which keeps it well inside 64 bits and is far beyond the range of a
                // double anyway.
                if (exponent < 1'000'000'000) exponent = exponent * 10 + (peek() - '0');
                ++index_;
            }
            if (negative_exponent) exponent = -exponent;
            is_float = true;
        }
        if (!is_float) {
            if (positive) {
                out = Value(significand);
                return true;
            }
            if (significand == 0) {
                out = Value(-0.0);  // as serde_json reads "-0"
                return true;
            }
            // The negative range reaches one further than the positive one. For
            // -9223372036854775808 the unsigned subtraction gives 2 to the 63rd, which the cast
            // turns into the smallest int64. Anything lower falls through and becomes a double.
            if (significand <= static_cast<std::uint64_t>(INT64_MAX) + 1) {
                out = Value(static_cast<std::int64_t>(0 - significand));
                return true;
            }
        }
        // Correctly rounded from the exact text.
        double d = 0;
        const char* first_char = text_.data() + begin;
        const char* last_char = text_.data() + index_;
        auto [ptr, ec] = std::from_chars(first_char, last_char, d);
        if (ec == std::errc::result_out_of_range) {
            // Out of range either way: too large is an error, too small is 0.
            const bool integer_nonzero = first != '0';
            // Estimates the power of ten, since from_chars() gives the same code for both
            // directions. `1e400` has 1 digit plus 400, so 401 is too large and an error;
            // `0.001e-400` has two zeros, so -402 means it is rounded to zero with its sign kept.
            const std::int64_t magnitude =
                (integer_nonzero ? static_cast<std::int64_t>(integer_digits)
                                 : -static_cast<std::int64_t>(fraction_zeros)) +
                exponent;
            if (magnitude > 0) return error("number out of range");
            d = positive ? 0.0 : -0.0;
        } else if (ec != std::errc() || ptr != last_char) {
            return error("invalid number");
        }
        out = Value(d);
        return true;
    }

    std::string_view text_;
    bool keep_positions_;
    std::size_t index_ = 0;
    Error error_;
};

}  // namespace

Result<Value> parse(std::string_view text) {
    auto value = Parser(text, false).run();
    if (!value.ok()) return value.error();
    // Sorting gives the value form, with keys in ascending order, that the rest of the system
    // compares and sends.
    return std::move(value).value().sorted();
}

Result<Value> parse_document(std::string_view text) {
    // Offsets are stored in 32 bits, so longer texts are refused before any parsing. parse()
    // stores none and needs no such limit.
    if (text.size() >= std::numeric_limits<std::uint32_t>::max()) {
        return fail("document too large");
    }
    return Parser(text, true).run();
}

}  // namespace json
