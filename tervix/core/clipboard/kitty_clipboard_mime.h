// The MIME type rule of the kitty clipboard protocol, and the ASCII helpers
// its parsers share: case folding that touches only A to Z, and splitting
// decoded payloads into words.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace tervix {

struct KittyClipboardMime {
    KittyClipboardMime() = delete;

    // 3 to 255 bytes, exactly one "/" neither first nor last, every other
    // byte a letter, a digit or one of ! # $ & + - . ^ _ (no parameters).
    static bool isValid(std::string_view mimeType);
    // Lower-cases A to Z only.
    static std::string lowercased(std::string_view text);
};

// Calls `word` for every maximal run of bytes other than 0x09-0x0D and 0x20,
// in order, until it returns false.
void scanASCIIWords(std::span<const std::uint8_t> bytes,
                    const std::function<bool(std::span<const std::uint8_t>)>& word);

}  // namespace tervix
