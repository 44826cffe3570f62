/*
 * Turns random bytes into token characters by rejection: a byte below the bound picks a character
 * by its remainder, any other byte is skipped. generate draws fresh bytes until the token is full,
 * while fromRandomBytes applies the same rule to a fixed input, so the two must change together.
 */
#include "tervix/core/clipboard/kitty_clipboard_token_generator.h"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstdint>

namespace tervix {

namespace {

constexpr std::string_view kAlphabet = "23456789abcdefghijkmnopqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ";
static_assert(kAlphabet.size() == 57);
// Below 228 each character has exactly four byte values; taking 228 to 255 as well would favour
// the first 28 characters.
constexpr unsigned kAcceptBelow = 57 * (255 / 57);  // 228

bool fillRandom(std::span<std::uint8_t> buffer) {
    std::size_t filled = 0;
    while (filled < buffer.size()) {
        // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop
        // continues from what is already filled.
        const ssize_t got = getrandom(buffer.data() + filled, buffer.size() - filled, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        filled += static_cast<std::size_t>(got);
    }
    return true;
}

}  // namespace

std::string_view KittyClipboardTokenGenerator::alphabet() {
    return kAlphabet;
}

std::optional<std::string> KittyClipboardTokenGenerator::fromRandomBytes(
    std::span<const std::uint8_t> bytes) {
    std::string token;
    for (const std::uint8_t byte : bytes) {
        if (byte >= kAcceptBelow) continue;
        // Byte 60 leaves remainder 3 and gives "5".
        token += kAlphabet[byte % kAlphabet.size()];
        if (token.size() == tokenLength) return token;
    }
    return std::nullopt;
}

std::optional<std::string> KittyClipboardTokenGenerator::generate() {
    std::string token;
    std::array<std::uint8_t, 32> buffer{};
    while (token.size() < tokenLength) {
        if (!fillRandom(buffer)) return std::nullopt;
        for (const std::uint8_t byte : buffer) {
            if (byte >= kAcceptBelow) continue;
            token += kAlphabet[byte % kAlphabet.size()];
            if (token.size() == tokenLength) break;
        }
    }
    return token;
}

}  // namespace tervix
