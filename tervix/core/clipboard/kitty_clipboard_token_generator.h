// One-time paste tokens: 22 characters from an alphabet without look-alike
// letters (no 0, 1, l, I, O), from the kernel's random source.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tervix {

struct KittyClipboardTokenGenerator {
    KittyClipboardTokenGenerator() = delete;

    static constexpr std::size_t tokenLength = 22;
    // 2-9, a-z without l, A-Z without I and O: 57 characters.
    static std::string_view alphabet();
    // None when the random source fails.
    static std::optional<std::string> generate();
    // The token that the given random bytes yield, or none when they run
    // out first; bytes at or above 228 are skipped so that every character
    // is equally likely.
    static std::optional<std::string> fromRandomBytes(std::span<const std::uint8_t> bytes);
};

}  // namespace tervix
