/*
 * Decodes one scalar from UTF-8 on either side of a byte offset and classes scalars by ICU's
 * properties. The decoders return a negative value where there is no scalar, and the class tests
 * answer false to it, so a result can be passed on unchecked.
 */
#include "app/core/preview/unicode_classes.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace app::unicode_classes {

int scalarAt(std::string_view text, std::size_t at, std::size_t* length) {
    const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
    auto i = static_cast<std::int32_t>(at);
    const auto n = static_cast<std::int32_t>(text.size());
    if (i >= n) {
        if (length) *length = 0;
        return -1;
    }
    UChar32 c;
    U8_NEXT(s, i, n, c);
    // The length tells bad bytes from the end of the text: both give a negative value, but only
    // the end gives 0.
    if (length) *length = std::size_t(i) - at;
    return c;
}

int scalarBefore(std::string_view text, std::size_t at, std::size_t* length) {
    if (at == 0) {
        if (length) *length = 0;
        return -1;
    }
    const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
    auto i = static_cast<std::int32_t>(at);
    UChar32 c;
    U8_PREV(s, 0, i, c);
    if (length) *length = at - std::size_t(i);
    return c;
}

bool isSpace(int c) {
    return c >= 0 && u_isUWhiteSpace(c);
}

bool isWord(int c) {
    if (c < 0) return false;
    if (c == 0x200C || c == 0x200D) return true;
    return u_hasBinaryProperty(c, UCHAR_ALPHABETIC) ||
           (U_GET_GC_MASK(c) & (U_GC_M_MASK | U_GC_ND_MASK | U_GC_PC_MASK)) != 0;
}

bool isDigit(int c) {
    return c >= 0 && u_charType(c) == U_DECIMAL_DIGIT_NUMBER;
}

std::string_view trimmed(std::string_view text) {
    std::size_t n = 0;
    // Bad bytes are no space, so trimming stops at them; a space of several bytes is removed
    // whole.
    while (!text.empty() && isSpace(scalarAt(text, 0, &n)))
        text.remove_prefix(n);
    while (!text.empty() && isSpace(scalarBefore(text, text.size(), &n)))
        text.remove_suffix(n);
    return text;
}

}  // namespace app::unicode_classes
