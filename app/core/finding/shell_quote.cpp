/*
 * Prepares paths for typing into a shell. Quoting works in two steps, setting a home prefix aside
 * and then testing the remainder scalar by scalar to see whether it needs quotes; the control
 * character test is separate, and quoting does not perform it.
 */
#include "app/core/finding/shell_quote.h"

#include <cstdint>

#include <unicode/uchar.h>

#include "app/core/config/utf8_scalars.h"

namespace app {
namespace {

bool safeScalar(UChar32 c) {
    if (c < 0x80) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
        return std::string_view("/._-+@%,:=").find(static_cast<char>(c)) != std::string_view::npos;
    }
    const std::int32_t mask = U_GET_GC_MASK(c);
    return (mask & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0;
}

// Every scalar is safe; a byte that is not UTF-8 is not.
bool allSafe(std::string_view text) {
    return !anyUtf8Scalar(text, [](UChar32 c) { return c < 0 || !safeScalar(c); });
}

}  // namespace

std::string shellQuotedPath(std::string_view path) {
    std::string_view prefix;
    if (path.substr(0, 2) == "~/") {
        prefix = path.substr(0, 2);
    } else if (path == "~") {
        prefix = path;
    }
    const std::string_view rest = path.substr(prefix.size());
    std::string out(prefix);
    if (rest.empty() || allSafe(rest)) {
        out += rest;
        return out;
    }
    // Nothing but a single quote is special inside single quotes, so each one closes the string,
    // adds an escaped quote and reopens it: "it's" becomes 'it'\''s'.
    out += '\'';
    for (char c : rest) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    out += '\'';
    return out;
}

bool hasControlCharacters(std::string_view text) {
    // An invalid byte arrives as a negative scalar, so the `c < 0x20` test catches it too.
    return anyUtf8Scalar(text, [](UChar32 c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); });
}

}  // namespace app
