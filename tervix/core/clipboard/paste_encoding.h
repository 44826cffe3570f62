// Turns pasted text into the bytes written to the program: control bytes
// that would act as typed commands become spaces, and text that would run
// commands by itself (a newline outside bracketed paste) or end bracketed
// paste early is refused unless the caller allows it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "tervix/core/clipboard/terminal_paste_controls.h"

namespace tervix {

struct TerminalPaste {
    // The bytes to send, or none when the text was refused as unsafe.
    using EncodingResult = std::optional<std::vector<std::uint8_t>>;

    // Every input byte gives exactly one output byte; bracketed output is
    // wrapped in ESC [ 200 ~ ... ESC [ 201 ~. Bytes at or above 0x80 pass
    // unchanged, so UTF-8 text stays intact. Stateless; any thread.
    static EncodingResult encode(std::span<const std::uint8_t> text, bool bracketed,
                                 const ByteSet& terminalControlBytes, bool allowUnsafe);

    // A line feed outside bracketed paste, or the end marker anywhere.
    static bool isUnsafe(std::span<const std::uint8_t> text, bool bracketed);
};

}  // namespace tervix
