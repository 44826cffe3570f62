// The character classes the preview's text scanners test, on UTF-8 text:
// the scalar that starts or ends at a byte offset, and ICU's meaning of
// "\s", "\w" and "\d".
#pragma once

#include <cstddef>
#include <string_view>

namespace app::unicode_classes {

// The scalar starting at `at`, and its length in bytes (1 for a byte that
// is not UTF-8, whose value is then negative).
int scalarAt(std::string_view text, std::size_t at, std::size_t* length = nullptr);
// The scalar ending just before `at`; negative when `at` is 0 or the bytes
// are not UTF-8.
int scalarBefore(std::string_view text, std::size_t at, std::size_t* length = nullptr);

bool isSpace(int c);  // white space, line breaks included
bool isWord(int c);   // letters, marks, decimal digits, connector punctuation
bool isDigit(int c);  // decimal digits of any script

// `text` without white space (line breaks included) at both ends.
std::string_view trimmed(std::string_view text);

}  // namespace app::unicode_classes
