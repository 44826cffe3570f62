/*
 * Moves text between the clipboard and the terminal. Copy and paste take the terminal lock
 * themselves, just around the terminal calls. The two OSC 52 handlers are entered with that lock
 * held, so they queue their clipboard work through onMain_; the queued work reaches this object
 * through a weak pointer to self_ and does nothing once the object is gone.
 */
#include "tervix/view/input/clipboard_input.h"

#include "support/base64.h"
#include "tervix/core/terminal/selection_service.h"
#include "tervix/core/terminal/terminal.h"

namespace tervix::view {

// "a\r\nb\n" gives the lines "a" and "b" with a count of 2; empty text counts as one empty line.
UnsafePastePreview UnsafePastePreview::of(std::string_view text) {
    UnsafePastePreview preview;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find_first_of("\r\n", start);
        const bool last = end == std::string_view::npos;
        if (last) end = text.size();
        // A final line break ends the last line; it does not start another.
        if (!(last && start == text.size() && preview.lineCount > 0)) {
            ++preview.lineCount;
            // The count goes on past the stored lines, so it covers the whole text.
            if (preview.firstLines.size() < maximumLines)
                preview.firstLines.emplace_back(text.substr(start, end - start));
        }
        if (last) break;
        // Steps over the second half of a CRLF, which would otherwise count as an extra empty
        // line.
        if (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ++end;
        start = end + 1;
    }
    return preview;
}

ClipboardInput::ClipboardInput(InputViewHost& host, ClipboardAccess& clipboard, MainQueue onMain)
    : host_(host), clipboard_(clipboard), onMain_(std::move(onMain)),
      self_(std::make_shared<ClipboardInput*>(this)) {}

ClipboardInput::~ClipboardInput() = default;

void ClipboardInput::copy() {
    Terminal& terminal = host_.terminal();
    // The lock covers reading the selection and is released before the clipboard is touched.
    const std::string text =
        terminal.terminalLock().withLock([&] { return host_.selection().getSelectedText(); });
    clipboard_.writeText(ClipboardLocation::standard, text);
}

void ClipboardInput::paste(ClipboardLocation location) {
    if (sendPasteEvent && sendPasteEvent(location)) return;
    pasteText(clipboard_.readText(location).value_or(std::string()));
}

bool ClipboardInput::pasteText(std::string_view text) {
    if (ensureCaretIsVisible) ensureCaretIsVisible();
    Terminal& terminal = host_.terminal();
    if (terminal.terminalLock().withLock([&] { return terminal.sendHostTextPaste(text, false); }))
        return true;
    // Refused as unsafe: never sent without the person's yes.
    if (!confirmUnsafePaste || !confirmUnsafePaste(UnsafePastePreview::of(text))) return false;
    // The lock is taken afresh, not held while the person decides, which would block parsing for
    // as long as the question is open.
    return terminal.terminalLock().withLock([&] { return terminal.sendHostTextPaste(text, true); });
}

void ClipboardInput::clipboardCopyLocked(std::span<const std::uint8_t> content) {
    if (!settings.allowOsc52Write) return;
    // Copied because the closure runs later, when the parser's bytes behind the span may be gone.
    std::string text(content.begin(), content.end());
    std::weak_ptr<ClipboardInput*> weak = self_;
    onMain_([weak, text = std::move(text)] {
        if (const auto self = weak.lock())
            (*self)->clipboard_.writeText(ClipboardLocation::standard, text);
    });
}

std::optional<std::vector<std::uint8_t>> ClipboardInput::clipboardReadLocked() {
    if (!settings.allowOsc52Read) return std::nullopt;
    std::weak_ptr<ClipboardInput*> weak = self_;
    onMain_([weak] {
        const auto self = weak.lock();
        if (!self) return;
        ClipboardInput& input = **self;
        // Checked a second time, since the setting may have been switched off between the request
        // and this turn.
        if (!input.settings.allowOsc52Read) return;
        const auto text = input.clipboard_.readText(ClipboardLocation::standard);
        if (!text) return;
        const std::string reply = osc52Reply(*text);
        input.host_.sendInput(std::span(reinterpret_cast<const std::uint8_t*>(reply.data()),
                                        reply.size()));
    });
    return std::nullopt;
}

std::string ClipboardInput::osc52Reply(std::string_view content) {
    std::string reply = "\x1b]52;c;";
    base64::encode_append(content, reply);
    reply += "\x1b\\";
    return reply;
}

}  // namespace tervix::view
