// Reading JSON text.
//
// Both readers accept exactly one JSON value with only white space (space,
// tab, line feed, carriage return) around it, nested at most 127 deep, in
// valid UTF-8. Failures read like "expected value at line 1 column 5"; the
// column counts bytes of the line, as the positions of record errors do.
#pragma once

#include <cstddef>
#include <string_view>

#include "support/json/value.h"
#include "support/result.h"

namespace json {

// The deepest nesting of arrays and objects the readers accept.
inline constexpr int kMaxDepth = 127;

// The value form: objects sorted by key, a repeated key counting once with its
// last value. For frames, requests and anything read as a generic value.
Result<Value> parse(std::string_view text);

// The document form, for record readers: object members in source order with
// repeated keys kept, and every value's position remembered so that record
// errors can name a line and column (see read_text). Texts of 4 GiB or more
// are refused.
Result<Value> parse_document(std::string_view text);

struct Position {
    std::size_t line = 1;
    std::size_t column = 0;
};

// The line (from 1) and column of `offset`, counted as the readers count: the
// column is the number of bytes between the start of the line and `offset`,
// so an offset just past a character names that character's 1-based column.
Position position_at(std::string_view text, std::size_t offset);

}  // namespace json
