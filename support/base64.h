// Base64 with the standard alphabet of RFC 4648 ("A"-"Z", "a"-"z", "0"-"9",
// "+", "/"). The encoder always pads with "=". The decoder is strict: nothing
// outside the alphabet (no white space, no line breaks), no non-zero unused
// bits in the last symbol, and padding as the chosen mode demands. Its error
// texts are part of replies that clients see, so they are kept word for word:
//   "Invalid symbol N, offset M."       a byte outside the alphabet, or a
//                                       misplaced "=" (N the byte in decimal)
//   "Invalid last symbol N, offset M."  unused bits of the last symbol not zero
//   "Invalid input length: N"           a last group of one symbol
//   "Invalid padding"                   padding the mode does not allow
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "support/result.h"

namespace base64 {

enum class Padding {
    Canonical,  // "=" up to a multiple of four symbols, as the encoder writes
    None,       // no "=" at all
    Either,     // canonical padding or none; partial padding is refused
};

// Length of the encoding of `size` bytes.
constexpr std::size_t encoded_size(std::size_t size) {
    return (size + 2) / 3 * 4;
}

// Room that decoding `size` symbols may need; the exact length is returned.
constexpr std::size_t decoded_capacity(std::size_t size) {
    return (size + 3) / 4 * 3;
}

std::string encode(std::string_view bytes);
// Appends the encoding to `out`, so a reused buffer allocates nothing.
void encode_append(std::string_view bytes, std::string& out);

Result<std::string> decode(std::string_view text, Padding padding = Padding::Canonical);

// Decodes into the caller's buffer, which must hold decoded_capacity(text.size())
// bytes; returns the number of bytes written. Allocates nothing on success.
Result<std::size_t> decode_into(std::string_view text, std::span<char> out,
                                Padding padding = Padding::Canonical);

// Appends the decoded bytes to `out`; on failure `out` is left as it was.
Result<void> decode_append(std::string_view text, std::string& out,
                           Padding padding = Padding::Canonical);

}  // namespace base64
