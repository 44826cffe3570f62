// The Unicode White_Space property, for trimming and checking texts that
// peers and users write (header lines, host names).
#pragma once

#include <string_view>

namespace support {

constexpr bool is_white_space(char32_t cp) {
    return (cp >= 0x09 && cp <= 0x0d) || cp == 0x20 || cp == 0x85 || cp == 0xa0 ||
           cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200a) || cp == 0x2028 || cp == 0x2029 ||
           cp == 0x202f || cp == 0x205f || cp == 0x3000;
}

// The UTF-8 text without white space at either end. Bytes that start no
// well-formed sequence count as other characters.
std::string_view trim_white_space(std::string_view text);
std::string_view trim_white_space_end(std::string_view text);

}  // namespace support
