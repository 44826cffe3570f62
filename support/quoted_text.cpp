/*
 * Builds the quoted form in one pass over the bytes, copying each one, putting a backslash before
 * it or replacing it with an escape. UTF-8 is not validated: bytes outside the escaped ranges pass
 * through unchanged, even when malformed.
 */
#include "support/quoted_text.h"

#include <cstdint>

namespace support {
namespace {

// Digits come out lowest first, so they are buffered and appended backwards: 0x1b gives "1b".
// Eight places hold any 32-bit value.
void append_hex(std::uint32_t n, std::string& out) {
    static constexpr char kDigits[] = "0123456789abcdef";
    char buf[8];
    int len = 0;
    do {
        buf[len++] = kDigits[n & 0xF];
        n >>= 4;
    } while (n != 0);
    while (len > 0)
        out += buf[--len];
}

}  // namespace

// Control characters are C0, DEL and C1 (given as UTF-8).
std::string quoted(std::string_view text) {
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // One past the last Unicode code point, so it cannot collide with a character to escape.
        std::uint32_t escaped = 0x110000;  // none
        if (c < 0x20 || c == 0x7F) {
            escaped = c;
        } else if (c == 0xC2 && i + 1 < text.size()) {
            const auto next = static_cast<unsigned char>(text[i + 1]);
            if (next >= 0x80 && next <= 0x9F) {
                escaped = next;
                ++i;
            }
        }
        if (escaped == 0x110000) {
            if (c == '"' || c == '\\') out += '\\';
            out += static_cast<char>(c);
            continue;
        }
        switch (escaped) {
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            case 0:
                out += "\\0";
                break;
            default:
                out += "\\u{";
                append_hex(escaped, out);
                out += '}';
        }
    }
    out += '"';
    return out;
}

}  // namespace support
