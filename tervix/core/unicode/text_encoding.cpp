/*
 * Decodes UTF-8 strictly into scalars and uses that to convert text to a narrower encoding.
 * encodeText runs utf8Scalars first for every target, so malformed input fails even when the
 * target is UTF-8. A failure gives nullopt and drops whatever was converted up to then.
 */
#include "tervix/core/unicode/text_encoding.h"

namespace tervix {

std::optional<std::u32string> utf8Scalars(std::string_view utf8) {
    std::u32string out;
    // A scalar takes at least one byte, so the byte count is enough room.
    out.reserve(utf8.size());
    std::size_t i = 0;
    while (i < utf8.size()) {
        const auto lead = static_cast<std::uint8_t>(utf8[i]);
        int extra = 0;
        char32_t scalar = 0;
        char32_t minimum = 0;
        if (lead < 0x80) {
            scalar = lead;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            extra = 1, scalar = lead & 0x1F, minimum = 0x80;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            extra = 2, scalar = lead & 0x0F, minimum = 0x800;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            extra = 3, scalar = lead & 0x07, minimum = 0x10000;
        } else {
            return std::nullopt;
        }
        if (i + static_cast<std::size_t>(extra) >= utf8.size() && extra != 0) return std::nullopt;
        for (int k = 1; k <= extra; ++k) {
            const auto b = static_cast<std::uint8_t>(utf8[i + static_cast<std::size_t>(k)]);
            if ((b & 0xC0) != 0x80) return std::nullopt;
            scalar = (scalar << 6) | (b & 0x3F);
        }
        // The minimum rejects overlong forms: E0 80 80 decodes to 0, below 0x800. ED A0 80 decodes
        // to 0xD800, a surrogate, and fails too.
        if (scalar < minimum || scalar > 0x10FFFF || (scalar >= 0xD800 && scalar <= 0xDFFF))
            return std::nullopt;
        out.push_back(scalar);
        i += static_cast<std::size_t>(extra) + 1;
    }
    return out;
}

std::optional<std::string> encodeText(std::string_view utf8, TextEncoding encoding) {
    const auto scalars = utf8Scalars(utf8);
    if (!scalars) return std::nullopt;
    if (encoding == TextEncoding::utf8) return std::string(utf8);
    const char32_t limit = encoding == TextEncoding::ascii ? 0x7F : 0xFF;
    std::string out;
    out.reserve(scalars->size());
    for (const char32_t scalar : *scalars) {
        if (scalar > limit) return std::nullopt;
        out.push_back(static_cast<char>(static_cast<unsigned char>(scalar)));
    }
    return out;
}

}  // namespace tervix
