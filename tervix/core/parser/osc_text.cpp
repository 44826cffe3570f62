/*
 * Turns raw OSC argument bytes into numbers or text, returning nullopt as soon as one byte breaks
 * the rules. Both decimal readers share digitsValue and differ only in whether a sign is taken off
 * first. The text readers check the whole input before copying it, so an empty input gives an
 * empty string, while an empty number is refused.
 */
#include "tervix/core/parser/osc_text.h"

#include <limits>

namespace tervix {
namespace {

std::optional<std::int64_t> digitsValue(std::string_view digits, bool negative) {
    if (digits.empty()) return std::nullopt;
    // Accumulate towards the sign so the most negative value still fits.
    std::int64_t value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        const int d = c - '0';
        if (negative) {
            // Tested before multiplying, as signed overflow is undefined. The division truncates
            // towards zero: at -922337203685477580 a digit 8 gives exactly that bound and is
            // accepted as the minimum, while 9 gives a bound of -922337203685477579 and is
            // refused.
            if (value < (std::numeric_limits<std::int64_t>::min() + d) / 10) return std::nullopt;
            value = value * 10 - d;
        } else {
            if (value > (std::numeric_limits<std::int64_t>::max() - d) / 10) return std::nullopt;
            value = value * 10 + d;
        }
    }
    return value;
}

}  // namespace

std::optional<std::int64_t> parseDecimal(std::span<const std::uint8_t> bytes) {
    return digitsValue(oscTextOf(bytes), false);
}

std::optional<std::int64_t> parseSignedDecimal(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    // A lone sign leaves no digits and is refused, as is a second sign.
    return digitsValue(text, negative);
}

std::optional<std::string> utf8Text(std::span<const std::uint8_t> bytes) {
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    while (i < n) {
        const std::uint8_t lead = bytes[i];
        if (lead < 0x80) {
            ++i;
            continue;
        }
        std::size_t length = 0;
        std::uint8_t low = 0x80;
        std::uint8_t high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0) low = 0xA0;   // overlong
            if (lead == 0xED) high = 0x9F;  // surrogates
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0) low = 0x90;   // overlong
            if (lead == 0xF4) high = 0x8F;  // above U+10FFFF
        } else {
            return std::nullopt;
        }
        // Refuses a character cut off at the end, and keeps the reads below inside the span.
        if (n - i < length) return std::nullopt;
        // Only the second byte has a narrowed range: E0 80 80 fails because 80 is below A0, and ED
        // A0 80 because A0 is above 9F.
        if (bytes[i + 1] < low || bytes[i + 1] > high) return std::nullopt;
        for (std::size_t k = 2; k < length; ++k) {
            if ((bytes[i + k] & 0xC0) != 0x80) return std::nullopt;
        }
        i += length;
    }
    return std::string(oscTextOf(bytes));
}

std::optional<std::string> asciiText(std::span<const std::uint8_t> bytes) {
    for (const std::uint8_t b : bytes) {
        if (b >= 0x80) return std::nullopt;
    }
    return std::string(oscTextOf(bytes));
}

}  // namespace tervix
