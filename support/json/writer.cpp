/*
 * Turns a Value into JSON text by walking it recursively and appending to one string. The compact
 * and pretty walks handle arrays and objects themselves and share write_scalar for the rest;
 * strings and doubles go on to write_string and format_double. Members are written in stored order
 * with repeats included, so callers who want sorted text pass sorted(). The overloads that take a
 * string add to what it already holds, which lets a caller build a larger text in pieces.
 */
#include "support/json/writer.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "support/json/utf8.h"

namespace json {

namespace {

constexpr char kHex[] = "0123456789abcdef";

void write_value(const Value& v, std::string& out);
void write_pretty_value(const Value& v, std::string& out, int level);

void write_scalar(const Value& v, std::string& out) {
    switch (v.kind()) {
        case Value::Kind::Null:
            out += "null";
            break;
        case Value::Kind::Bool:
            out += v.as_bool() ? "true" : "false";
            break;
        case Value::Kind::Unsigned: {
            // Enough for the 20 digits of UINT64_MAX; to_chars adds no terminator, so the returned
            // end marks the length.
            char buffer[24];
            auto end = std::to_chars(buffer, buffer + sizeof buffer, v.as_u64()).ptr;
            out.append(buffer, end);
            break;
        }
        case Value::Kind::Signed: {
            char buffer[24];
            auto end = std::to_chars(buffer, buffer + sizeof buffer, v.as_i64()).ptr;
            out.append(buffer, end);
            break;
        }
        case Value::Kind::Double:
            write_double(v.as_double(), out);
            break;
        case Value::Kind::String:
            write_string(v.as_string(), out);
            break;
        // Arrays and objects do not get here: both walks deal with them first.
        default:
            break;
    }
}

void write_value(const Value& v, std::string& out) {
    if (v.is_array()) {
        out += '[';
        bool first = true;
        for (const Value& element : v.as_array()) {
            if (!first) out += ',';
            first = false;
            write_value(element, out);
        }
        out += ']';
    } else if (v.is_object()) {
        out += '{';
        bool first = true;
        for (const Member& m : v.as_object()) {
            if (!first) out += ',';
            first = false;
            write_string(m.key, out);
            out += ':';
            write_value(m.value, out);
        }
        out += '}';
    } else {
        write_scalar(v, out);
    }
}

void indent(std::string& out, int level) {
    out += '\n';
    out.append(static_cast<std::size_t>(level) * 2, ' ');
}

// Nothing is indented before the opening bracket, so the caller places it; level only sets the
// depth of the inner lines and of the closing bracket. At level 1 the items get four spaces and
// the bracket two.
void write_pretty_value(const Value& v, std::string& out, int level) {
    if (v.is_array()) {
        if (v.as_array().empty()) {
            out += "[]";
            return;
        }
        out += '[';
        bool first = true;
        for (const Value& element : v.as_array()) {
            if (!first) out += ',';
            first = false;
            indent(out, level + 1);
            write_pretty_value(element, out, level + 1);
        }
        indent(out, level);
        out += ']';
    } else if (v.is_object()) {
        if (v.as_object().empty()) {
            out += "{}";
            return;
        }
        out += '{';
        bool first = true;
        for (const Member& m : v.as_object()) {
            if (!first) out += ',';
            first = false;
            indent(out, level + 1);
            write_string(m.key, out);
            out += ": ";
            write_pretty_value(m.value, out, level + 1);
        }
        indent(out, level);
        out += '}';
    } else {
        write_scalar(v, out);
    }
}

}  // namespace

std::string write(const Value& value) {
    std::string out;
    write_value(value, out);
    return out;
}

void write(const Value& value, std::string& out) {
    write_value(value, out);
}

std::string write_pretty(const Value& value, int level) {
    std::string out;
    write_pretty_value(value, out, level);
    return out;
}

void write_pretty(const Value& value, std::string& out, int level) {
    write_pretty_value(value, out, level);
}

void write_string(std::string_view text, std::string& out) {
    out += '"';
    std::size_t i = 0;
    while (i < text.size()) {
        // Copy the longest run that needs nothing.
        std::size_t run = i;
        // Bytes from 0x80 up end the run because they must be checked as UTF-8 first; 0x7F and /
        // pass unchanged.
        while (run < text.size()) {
            auto c = static_cast<unsigned char>(text[run]);
            if (c < 0x20 || c == '"' || c == '\\' || c >= 0x80) break;
            ++run;
        }
        out.append(text.data() + i, run - i);
        i = run;
        if (i >= text.size()) break;
        auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            std::size_t n = utf8_sequence_length(text.substr(i));
            if (n == 0) {
                out += "\xEF\xBF\xBD";  // U+FFFD: invalid bytes would make unreadable text
                // One byte at a time, so ED A0 80 gives three replacements: the bytes left over
                // cannot start a sequence either.
                ++i;
            } else {
                out.append(text.data() + i, n);
                i += n;
            }
            continue;
        }
        ++i;
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                out += "\\u00";
                out += kHex[c >> 4];
                out += kHex[c & 0xF];
        }
    }
    out += '"';
}

void write_double(double d, std::string& out) {
    if (!std::isfinite(d)) {
        out += "null";
        return;
    }
    out += format_double(d);
}

std::string format_double(double d) {
    if (!std::isfinite(d)) return "null";
    // Shortest digits from to_chars, laid out as Ryu's "pretty" format does.
    char buffer[64];
    auto end = std::to_chars(buffer, buffer + sizeof buffer, d, std::chars_format::scientific).ptr;
    std::string_view sci(buffer, static_cast<std::size_t>(end - buffer));
    std::string out;
    if (sci.front() == '-') {
        out += '-';
        sci.remove_prefix(1);
    }
    const std::size_t e_at = sci.find('e');
    std::string digits;
    for (char c : sci.substr(0, e_at)) {
        if (c != '.') digits += c;
    }
    // The exponent comes in a form such as +16 or -07; atoi accepts the sign and the leading zero,
    // and needs the terminated copy since sci is a view into buffer.
    int exponent = std::atoi(std::string(sci.substr(e_at + 1)).c_str());
    if (digits == "0") {
        out += "0.0";
        return out;
    }
    const int length = static_cast<int>(digits.size());
    // Value = 0.digits * 10^point.
    const int point = exponent + 1;
    // The number is whole and at most 16 digits long: 1e15 has digits 1 and point 16, so 15 zeros
    // follow.
    if (point >= length && point <= 16) {
        out += digits;
        out.append(static_cast<std::size_t>(point - length), '0');
        out += ".0";
    } else if (point > 0 && point <= 16) {
        // The point falls inside the digits: 123.456 has digits 123456 and point 3, giving 123 and
        // 456.
        out.append(digits, 0, static_cast<std::size_t>(point));
        out += '.';
        out.append(digits, static_cast<std::size_t>(point));
    } else if (point > -5 && point <= 0) {
        // Small numbers down to 0.00001, whose point is -4: four zeros, then the digit 1.
        out += "0.";
        out.append(static_cast<std::size_t>(-point), '0');
        out += digits;
    } else {
        // Too large or too small for the forms above: 1.5e16 has point 17 and gives 1.5, then
        // exponent 16. A single digit gets no decimal point, as in 1e16.
        out += digits[0];
        if (length > 1) {
            out += '.';
            out.append(digits, 1);
        }
        out += 'e';
        out += std::to_string(point - 1);
    }
    return out;
}

}  // namespace json
