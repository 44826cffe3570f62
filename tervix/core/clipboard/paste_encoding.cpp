/*
 * Checks pasted text, then maps it byte by byte into one buffer. encode consults isUnsafe unless
 * the caller allows unsafe text, and a refusal builds no output at all.
 */
#include "tervix/core/clipboard/paste_encoding.h"

#include <algorithm>
#include <array>

namespace tervix {
namespace {

constexpr std::array<std::uint8_t, 6> startMarker{0x1B, '[', '2', '0', '0', '~'};
constexpr std::array<std::uint8_t, 6> endMarker{0x1B, '[', '2', '0', '1', '~'};

}  // namespace

bool TerminalPaste::isUnsafe(std::span<const std::uint8_t> text, bool bracketed) {
    if (!bracketed && std::find(text.begin(), text.end(), 0x0A) != text.end()) return true;
    return std::search(text.begin(), text.end(), endMarker.begin(), endMarker.end()) != text.end();
}

TerminalPaste::EncodingResult TerminalPaste::encode(std::span<const std::uint8_t> text,
                                                    bool bracketed,
                                                    const ByteSet& terminalControlBytes,
                                                    bool allowUnsafe) {
    if (!allowUnsafe && isUnsafe(text, bracketed)) return std::nullopt;
    const ByteSet& fixed = TerminalPasteControls::fixedDisallowedBytes();
    std::vector<std::uint8_t> out;
    out.reserve(text.size() + (bracketed ? startMarker.size() + endMarker.size() : 0));
    if (bracketed) out.insert(out.end(), startMarker.begin(), startMarker.end());
    for (const std::uint8_t byte : text) {
        // Tested before the line feed case, so a line feed listed in terminalControlBytes becomes
        // a space, not a carriage return. ESC is in the fixed set, so an end marker let through by
        // allowUnsafe loses its ESC and cannot close the paste.
        if (fixed.test(byte) || terminalControlBytes.test(byte)) {
            out.push_back(0x20);
        } else if (!bracketed && byte == 0x0A) {
            out.push_back(0x0D);
        } else {
            out.push_back(byte);
        }
    }
    if (bracketed) out.insert(out.end(), endMarker.begin(), endMarker.end());
    return out;
}

}  // namespace tervix
