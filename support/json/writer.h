// Writing JSON text.
//
// Members are written in stored order (declaration order for records; call
// sorted() first for the value form). Strings escape `"` and `\`, and the
// control characters below 0x20 as \b \t \n \f \r or \u00XX (lower-case hex);
// everything else, "/" and non-ASCII text included, is written unchanged,
// except bytes that are not valid UTF-8, which are written as U+FFFD so that
// whatever is written reads back. Doubles are written in the shortest form
// that reads back to the same double (1.0, -0.0, 1e16, 1e-6, 0.00001,
// 123.456), non-finite ones as null.
#pragma once

#include <string>
#include <string_view>

#include "support/json/value.h"

namespace json {

// Compact: no white space at all.
std::string write(const Value& value);
void write(const Value& value, std::string& out);

// Indented by two spaces per level, `"key": value`, one member or element per
// line, empty arrays and objects as [] and {}, no line feed at the end.
// `level` is the nesting level the value starts at (its closing bracket is
// indented by 2 * level spaces).
std::string write_pretty(const Value& value, int level = 0);
void write_pretty(const Value& value, std::string& out, int level = 0);

// Pieces, for writers that build text directly.
void write_string(std::string_view text, std::string& out);  // quoted and escaped
void write_double(double d, std::string& out);               // null when not finite
// The shortest round-trip text of a finite double ("1.0", "1e16", "-0.0").
std::string format_double(double d);

}  // namespace json
