/*
 * Draws 16 random bytes, stamps the version and variant bits over them and prints them as
 * hexadecimal text.
 */
#include "app/core/workspace/session_id.h"

#include <array>
#include <cstdint>
#include <random>

namespace app {

std::string newLowercaseUUID() {
    std::random_device device;
    std::array<std::uint8_t, 16> bytes{};
    // Each draw supplies 32 bits for four bytes, low byte first, so four draws fill the array.
    for (std::size_t i = 0; i < bytes.size(); i += 4) {
        const std::uint32_t r = device();
        for (std::size_t k = 0; k < 4; ++k) bytes[i + k] = static_cast<std::uint8_t>(r >> (8 * k));
    }
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
    // Leaves the top bits as 10, so this digit is 8, 9, a or b.
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(36);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
        out += kHex[bytes[i] >> 4];
        out += kHex[bytes[i] & 0x0F];
    }
    return out;
}

}  // namespace app
