// Reading the bytes of an OSC argument as numbers and text. Programs write
// these bytes, so every reader is strict and says "no" rather than guess.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tervix {

// One or more ASCII digits and nothing else, within 64 bits; no sign.
std::optional<std::int64_t> parseDecimal(std::span<const std::uint8_t> bytes);
// An optional "+" or "-", then one or more digits, within 64 bits.
std::optional<std::int64_t> parseSignedDecimal(std::string_view text);

// The bytes as text when they are well-formed UTF-8 (no overlong forms,
// surrogates or values above U+10FFFF).
std::optional<std::string> utf8Text(std::span<const std::uint8_t> bytes);
// The bytes as text when every one is below 0x80.
std::optional<std::string> asciiText(std::span<const std::uint8_t> bytes);

inline std::span<const std::uint8_t> oscBytesOf(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}
inline std::string_view oscTextOf(std::span<const std::uint8_t> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace tervix
