#include "support/base64.h"

#include <array>
#include <cstdint>

namespace base64 {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kPad = '=';
constexpr std::uint8_t kInvalid = 0xFF;

constexpr std::array<std::uint8_t, 256> make_table() {
    std::array<std::uint8_t, 256> table{};
    table.fill(kInvalid);
    for (std::uint8_t i = 0; i < 64; ++i)
        table[static_cast<unsigned char>(kAlphabet[i])] = i;
    return table;
}
constexpr std::array<std::uint8_t, 256> kTable = make_table();

std::uint8_t byte_at(std::string_view text, std::size_t i) {
    return static_cast<std::uint8_t>(text[i]);
}

Error invalid_symbol(std::uint8_t byte, std::size_t offset) {
    return fail("Invalid symbol " + std::to_string(byte) + ", offset " + std::to_string(offset) +
                ".");
}

Error invalid_last_symbol(std::uint8_t byte, std::size_t offset) {
    return fail("Invalid last symbol " + std::to_string(byte) + ", offset " +
                std::to_string(offset) + ".");
}

}  // namespace

void encode_append(std::string_view bytes, std::string& out) {
    const std::size_t start = out.size();
    out.resize(start + encoded_size(bytes.size()));
    char* dst = out.data() + start;
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t n = std::uint32_t{byte_at(bytes, i)} << 16 |
                                std::uint32_t{byte_at(bytes, i + 1)} << 8 | byte_at(bytes, i + 2);
        *dst++ = kAlphabet[n >> 18];
        *dst++ = kAlphabet[(n >> 12) & 0x3F];
        *dst++ = kAlphabet[(n >> 6) & 0x3F];
        *dst++ = kAlphabet[n & 0x3F];
    }
    const std::size_t left = bytes.size() - i;
    if (left == 0) return;
    std::uint32_t n = std::uint32_t{byte_at(bytes, i)} << 16;
    if (left == 2) n |= std::uint32_t{byte_at(bytes, i + 1)} << 8;
    *dst++ = kAlphabet[n >> 18];
    *dst++ = kAlphabet[(n >> 12) & 0x3F];
    *dst++ = left == 2 ? kAlphabet[(n >> 6) & 0x3F] : kPad;
    *dst++ = kPad;
}

std::string encode(std::string_view bytes) {
    std::string out;
    encode_append(bytes, out);
    return out;
}

Result<std::size_t> decode_into(std::string_view text, std::span<char> out, Padding padding) {
    if (out.size() < decoded_capacity(text.size())) return fail("Output buffer too small");
    const std::size_t length = text.size();
    const std::size_t rem = length % 4;

    // A stray byte at the very end (typically a newline) is a likelier fault
    // than the short last group it produces, so it is named first.
    if (rem == 1) {
        const std::uint8_t last = byte_at(text, length - 1);
        if (last != kPad && kTable[last] == kInvalid) return invalid_symbol(last, length - 1);
    }

    // Every complete group except the last holds four symbols and no padding;
    // the last group (complete or not) is checked on its own below.
    std::size_t body = length - rem;
    if (rem == 0 && body >= 4) body -= 4;

    char* dst = out.data();
    for (std::size_t i = 0; i < body; i += 4) {
        std::uint32_t n = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            const std::uint8_t b = byte_at(text, i + k);
            const std::uint8_t v = kTable[b];
            if (v == kInvalid) return invalid_symbol(b, i + k);
            n = n << 6 | v;
        }
        *dst++ = static_cast<char>(n >> 16);
        *dst++ = static_cast<char>(n >> 8);
        *dst++ = static_cast<char>(n);
    }

    std::size_t symbols = 0;
    std::size_t pads = 0;
    std::size_t first_pad = 0;
    std::uint8_t last_symbol = 0;
    std::array<std::uint8_t, 4> values{};
    for (std::size_t i = body; i < length; ++i) {
        const std::uint8_t b = byte_at(text, i);
        if (b == kPad) {
            // Padding may only follow at least two symbols of the group.
            if (i - body < 2) return invalid_symbol(b, i);
            if (pads == 0) first_pad = i;
            ++pads;
            continue;
        }
        if (pads > 0) return invalid_symbol(kPad, first_pad);
        const std::uint8_t v = kTable[b];
        if (v == kInvalid) return invalid_symbol(b, i);
        last_symbol = b;
        values[symbols++] = v;
    }

    if (length > 0 && symbols < 2) return fail("Invalid input length: " + std::to_string(length));

    const bool canonical = (symbols + pads) % 4 == 0;
    switch (padding) {
        case Padding::Canonical:
            if (!canonical) return fail("Invalid padding");
            break;
        case Padding::None:
            if (pads > 0) return fail("Invalid padding");
            break;
        case Padding::Either:
            if (pads > 0 && !canonical) return fail("Invalid padding");
            break;
    }

    const std::uint32_t n = std::uint32_t{values[0]} << 18 | std::uint32_t{values[1]} << 12 |
                            std::uint32_t{values[2]} << 6 | values[3];
    const std::size_t bytes = symbols * 6 / 8;
    // Bits of the last symbol that no output byte takes must be zero, so that
    // every byte string has exactly one accepted encoding.
    const std::uint32_t unused = bytes == 3 ? 0 : (0xFFFFFFu >> (bytes * 8));
    if ((n & unused) != 0) return invalid_last_symbol(last_symbol, body + symbols - 1);
    for (std::size_t k = 0; k < bytes; ++k)
        *dst++ = static_cast<char>(n >> (16 - 8 * k));
    return static_cast<std::size_t>(dst - out.data());
}

Result<void> decode_append(std::string_view text, std::string& out, Padding padding) {
    const std::size_t start = out.size();
    out.resize(start + decoded_capacity(text.size()));
    auto written =
        decode_into(text, std::span<char>(out.data() + start, out.size() - start), padding);
    if (!written) {
        out.resize(start);
        return written.error();
    }
    out.resize(start + *written);
    return {};
}

Result<std::string> decode(std::string_view text, Padding padding) {
    std::string out;
    auto done = decode_append(text, out, padding);
    if (!done) return done.error();
    return out;
}

}  // namespace base64
