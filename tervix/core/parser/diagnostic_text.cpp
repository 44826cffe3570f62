/*
 * Renders bytes and sequence parameters as short strings for log messages; each function builds
 * its own result and shares no state.
 */
#include "tervix/core/parser/diagnostic_text.h"

namespace tervix {

std::string bytesAsList(std::span<const std::uint8_t> bytes) {
    std::string s = "[";
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i) s += ", ";
        s += std::to_string(bytes[i]);
    }
    return s + "]";
}

std::string byteAsCharacter(std::uint8_t b) {
    if (b < 0x80) return std::string(1, static_cast<char>(b));
    std::string s;
    // Two-byte UTF-8: the top two bits go in the lead byte, the low six in the trail byte, so 0xE9
    // becomes 0xC3 0xA9.
    s += static_cast<char>(0xC0 | (b >> 6));
    s += static_cast<char>(0x80 | (b & 0x3F));
    return s;
}

std::string parametersText(const CsiParameters& p) {
    std::string s = "[";
    for (int i = 0; i < p.count(); ++i) {
        // The colon bit belongs to the parameter before the separator.
        if (i) s += p.isFollowedByColon(i - 1) ? ":" : ";";
        s += std::to_string(p[i]);
    }
    return s + "]";
}

std::string parameterList(const CsiParameters& p) {
    std::string s = "[";
    for (int i = 0; i < p.count(); ++i) {
        if (i) s += ", ";
        s += std::to_string(p[i]);
    }
    return s + "]";
}

}  // namespace tervix
