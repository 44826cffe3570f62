/*
 * Checks and folds text for the clipboard parsers by comparing raw byte values, so the locale
 * plays no part. isValid tests the length and the slash before it looks at the other characters.
 * scanASCIIWords hands out views into the caller's bytes, so a word lives only as long as they do.
 */
#include "tervix/core/clipboard/kitty_clipboard_mime.h"

#include <algorithm>

namespace tervix {

namespace {

bool isTokenByte(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    switch (c) {
        case '!':
        case '#':
        case '$':
        case '&':
        case '+':
        case '-':
        case '.':
        case '^':
        case '_':
            return true;
        default:
            return false;
    }
}

bool isSeparator(std::uint8_t byte) {
    return byte == 0x20 || (byte >= 0x09 && byte <= 0x0D);
}

}  // namespace

bool KittyClipboardMime::isValid(std::string_view mimeType) {
    if (mimeType.size() < 3 || mimeType.size() > 255) return false;
    const auto slash = mimeType.find('/');
    // "a/b" is the shortest form that passes; "/ab" and "ab/" fail here, and "a/b/c" fails at the
    // second search below.
    if (slash == std::string_view::npos || slash == 0 || slash == mimeType.size() - 1) return false;
    if (mimeType.find('/', slash + 1) != std::string_view::npos) return false;
    return std::all_of(mimeType.begin(), mimeType.end(),
                       [](char c) { return c == '/' || isTokenByte(c); });
}

std::string KittyClipboardMime::lowercased(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

void scanASCIIWords(std::span<const std::uint8_t> bytes,
                    const std::function<bool(std::span<const std::uint8_t>)>& word) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        while (i < bytes.size() && isSeparator(bytes[i]))
            ++i;
        const std::size_t start = i;
        while (i < bytes.size() && !isSeparator(bytes[i]))
            ++i;
        // After trailing separators start equals i, so no empty word is reported: " a  b " yields
        // just "a" and "b".
        if (i > start && !word(bytes.subspan(start, i - start))) return;
    }
}

}  // namespace tervix
