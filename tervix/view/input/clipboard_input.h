// Copy and paste for a terminal view, and its answers to the program's
// OSC 52 clipboard requests. Pasted text the terminal refuses as unsafe
// (a line break outside bracketed paste, the end marker inside it) is
// pasted only after the person confirms it; OSC 52 writes and reads each
// happen only while their setting allows them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tervix/view/input/input_host.h"

namespace tervix::view {

enum class ClipboardLocation : std::uint8_t { standard, primary };

// The system clipboard, plain text only.
class ClipboardAccess {
  public:
    virtual ~ClipboardAccess() = default;
    virtual std::optional<std::string> readText(ClipboardLocation location) = 0;
    // Replaces the clipboard's contents with the one text.
    virtual void writeText(ClipboardLocation location, const std::string& text) = 0;
};

// What the person is asked before unsafe text is pasted.
struct UnsafePastePreview {
    std::vector<std::string> firstLines;  // at most maximumLines
    std::size_t lineCount = 0;
    static constexpr std::size_t maximumLines = 5;

    static UnsafePastePreview of(std::string_view text);
};

struct ClipboardSettings {
    // A program may set the clipboard (OSC 52 write).
    bool allowOsc52Write = true;
    // A program may read the clipboard (OSC 52 query): off, as the
    // clipboard may hold what the person copied elsewhere.
    bool allowOsc52Read = false;
    // A program may read the clipboard over the kitty clipboard protocol
    // (when the host also allows it): off, for the same reason.
    bool allowKittyClipboardRead = false;
};

class ClipboardInput {
  public:
    using MainQueue = std::function<void(std::function<void()>)>;
    // Answers whether the person wants the unsafe text pasted.
    using Confirm = std::function<bool(const UnsafePastePreview&)>;

    // `onMain` runs work on a later turn of the main thread.
    ClipboardInput(InputViewHost& host, ClipboardAccess& clipboard, MainQueue onMain);
    ~ClipboardInput();

    ClipboardSettings settings;
    Confirm confirmUnsafePaste;
    // Scrolls the caret's row into view before a paste.
    std::function<void()> ensureCaretIsVisible;
    // Offers the clipboard to the program as a paste event first; true when
    // it went (then no text is pasted).
    std::function<bool(ClipboardLocation)> sendPasteEvent;

    // Writes the selected text (possibly empty) to the clipboard.
    void copy();
    // Reads the location and pastes its text.
    void paste(ClipboardLocation location = ClipboardLocation::standard);
    // Pastes a string; true when bytes went to the program.
    bool pasteText(std::string_view text);

    // ---- Terminal delegate answers (parse thread, terminal lock held) ----
    void clipboardCopyLocked(std::span<const std::uint8_t> content);
    // Always none at once; an allowed read is answered later through the
    // input sender.
    std::optional<std::vector<std::uint8_t>> clipboardReadLocked();

    // ESC ] 52 ; c ; <base64> ESC backslash.
    static std::string osc52Reply(std::string_view content);

  private:
    InputViewHost& host_;
    ClipboardAccess& clipboard_;
    MainQueue onMain_;
    std::shared_ptr<ClipboardInput*> self_;
};

}  // namespace tervix::view
