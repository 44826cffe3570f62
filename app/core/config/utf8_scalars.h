// Walking a UTF-8 text scalar by scalar with ICU's decoder: a byte that is
// not UTF-8 comes as a negative value.
#pragma once

#include <cstdint>
#include <string_view>

#include <unicode/utf8.h>

namespace app {

// Calls `visit` with each scalar until it returns true; true when it did.
template <typename Visit>
bool anyUtf8Scalar(std::string_view text, Visit visit) {
    const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t i = 0;
    while (i < length) {
        UChar32 c;
        U8_NEXT(s, i, length, c);
        if (visit(c)) return true;
    }
    return false;
}

}  // namespace app
