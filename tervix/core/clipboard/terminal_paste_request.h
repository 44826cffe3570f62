// What a host asks the terminal to paste, and what became of it. A paste
// may carry a snapshot of the host's clipboard, which the terminal offers
// to a program that asked for kitty paste events instead of the text.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tervix/core/clipboard/kitty_clipboard_types.h"

namespace tervix {

// A host clipboard as it stood when the paste was made.
struct TerminalClipboardSnapshot {
    using ReadCompletion = std::function<void(KittyClipboardReadResult)>;
    // True when the host took the request; it then calls the completion
    // exactly once, from any thread. Callable from any thread.
    using Read = std::function<bool(const std::string& mimeType, ReadCompletion completion)>;

    KittyClipboardLocation location = KittyClipboardLocation::standard;
    std::vector<std::string> mimeTypes;  // in the host's order
    std::uint64_t identity = 0;          // the host's mark of these contents
    std::optional<double> expiresAfter;  // seconds
    Read read;
};

struct TerminalPasteRequest {
    std::optional<std::string> text;
    std::optional<TerminalClipboardSnapshot> snapshot;

    explicit TerminalPasteRequest(std::optional<std::string> text) : text(std::move(text)) {}
    TerminalPasteRequest(std::optional<TerminalClipboardSnapshot> snapshot,
                         std::optional<std::string> text)
        : text(std::move(text)), snapshot(std::move(snapshot)) {}
};

enum class TerminalPasteResult : std::uint8_t {
    eventSent,
    textSent,
    rejected,  // unsafe text, not allowed
    failed,    // no terminal, or neither an event nor text could be sent
};

inline bool needsTextFallback(TerminalPasteResult result) {
    return result == TerminalPasteResult::failed;
}

}  // namespace tervix
