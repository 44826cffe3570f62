// Unicode scalar checks and UTF-8 encoding shared by the cell types.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tervix {

// A Unicode scalar value: at most U+10FFFF and not a surrogate.
constexpr bool isValidScalar(std::uint32_t value) {
    return value <= 0x10FFFF && (value < 0xD800 || value > 0xDFFF);
}

// Appends one scalar, which the caller has checked with isValidScalar.
inline void appendUtf8(std::string& out, std::uint32_t scalar) {
    if (scalar < 0x80) {
        out.push_back(static_cast<char>(scalar));
    } else if (scalar < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (scalar >> 6)));
        out.push_back(static_cast<char>(0x80 | (scalar & 0x3F)));
    } else if (scalar < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (scalar >> 12)));
        out.push_back(static_cast<char>(0x80 | ((scalar >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (scalar & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (scalar >> 18)));
        out.push_back(static_cast<char>(0x80 | ((scalar >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((scalar >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (scalar & 0x3F)));
    }
}

// The UTF-8 form of valid scalars.
inline std::string utf8(std::u32string_view scalars) {
    std::string out;
    for (const char32_t s : scalars)
        appendUtf8(out, static_cast<std::uint32_t>(s));
    return out;
}

}  // namespace tervix
