// UTF-8 checks shared by the reader (which refuses invalid text) and the
// writer (which replaces it).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace json {

// The length (1 to 4) of the well-formed UTF-8 sequence at the start of
// `text`, or 0 when it does not start with one (overlong forms, surrogates and
// code points above U+10FFFF are not well-formed).
std::size_t utf8_sequence_length(std::string_view text);

bool is_valid_utf8(std::string_view text);

// The text with each maximal invalid part replaced by one U+FFFD.
std::string lossy_utf8(std::string_view text);

}  // namespace json
