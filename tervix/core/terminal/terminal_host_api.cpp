// The interface for hosts that embed a terminal without the terminal view:
// viewport, selection and input. The first group takes the terminal lock
// itself; the rest run under the caller's.
#include <algorithm>
#include <limits>

#include "support/base64.h"
#include "tervix/core/clipboard/paste_encoding.h"
#include "tervix/core/keyboard/host_key_tables.h"
#include "tervix/core/keyboard/kitty_keyboard_encoder.h"
#include "tervix/core/terminal/selection_service.h"
#include "tervix/core/terminal/terminal.h"
#include "tervix/core/unicode/text_encoding.h"
#include "tervix/core/unicode/unicode_scalar.h"

namespace tervix {
namespace {

// Takes no lock itself, so its callers must hold it while the buffer is read. The largest top row
// is the line count minus the rows: 525 lines on 25 rows give 500, and a buffer with fewer lines
// than rows gives 0 instead of a negative value.
TerminalViewportState viewportOf(const Terminal& terminal, const Buffer& b) {
    return TerminalViewportState{b.yDisp(), std::max(b.lines().count() - b.rows(), 0),
                                 terminal.isCurrentBufferAlternate()};
}

}  // namespace

TerminalViewportState Terminal::viewportState() {
    std::lock_guard lock(terminalLock_);
    return viewportOf(*this, *buffer_);
}

void Terminal::scrollViewport(int amount, bool absolute) {
    std::lock_guard lock(terminalLock_);
    Buffer& b = *buffer_;
    // The sum is formed in long long because the current top plus a host's amount near the int
    // limit could overflow before the clamp. With the top at 10, an amount of -50 gives -40, which
    // clamps to 0.
    const long long target =
        absolute ? amount : static_cast<long long>(b.yDisp()) + static_cast<long long>(amount);
    const int maximum = std::max(b.lines().count() - b.rows(), 0);
    const int top = static_cast<int>(std::clamp<long long>(target, 0, maximum));
    // Set before the early return, so a request that leaves the top where it is still refreshes
    // the flag. With a maximum of 500, a top of 499 sets it and 500 clears it.
    userScrolling_ = top < maximum;
    if (top == b.yDisp()) return;
    b.setYDisp(top);
    updateRange(0);
    updateRange(rows_ - 1);
}

// The snapshot, the feed and the comparison share one hold of the lock, so no other thread that
// takes the lock can change the content between them. Without a snapshot there is nothing to
// compare and the selection is left alone.
void Terminal::feedPreservingSelection(std::span<const std::uint8_t> bytes,
                                       SelectionService& selection) {
    std::lock_guard lock(terminalLock_);
    const auto snapshot = selection.contentSnapshot();
    feed(bytes);
    if (snapshot) selection.clearIfSelectedContentChanged(*snapshot);
}

// Actions 0 and 1 are pointer updates, 2 clears and 3 selects all. The mode matters only to
// pointer updates but is range-checked for every action, so a bad mode also rejects a clear. A
// selection service bound to another terminal is refused.
bool Terminal::updateSelection(SelectionService& selection, std::uint32_t action, int column,
                               int row, std::uint32_t mode) {
    std::lock_guard lock(terminalLock_);
    if (&selection.terminal() != this || action >= 4 || mode >= 4) return false;
    switch (action) {
        case 3:
            selection.selectAll();
            return true;
        case 2:
            selection.selectNone();
            return true;
        default:
            break;
    }
    Buffer& b = *buffer_;
    if (column < 0 || column >= cols_ || row < 0 || row >= rows_ ||
        b.yDisp() + row >= b.lines().count())
        return false;
    selection.updatePointerSelection(Position{column, b.yDisp() + row}, action == 0,
                                     static_cast<int>(mode));
    return true;
}

// Viewport, ends and spans are read under one hold of the lock, so they describe the same moment.
TerminalSelectionState Terminal::selectionState(SelectionService& selection) {
    std::lock_guard lock(terminalLock_);
    const Buffer& b = *buffer_;
    TerminalSelectionState state;
    state.viewport = viewportOf(*this, b);
    state.active = selection.active() && selection.hasSelectionRange();
    state.start = selection.start();
    state.end = selection.end();
    if (selection.active()) {
        for (int i = 0; i < rows_; ++i) {
            if (const auto range = selection.selectedColumnsRange(b.yDisp() + i, cols_))
                state.spans.push_back(TerminalSelectionSpan{i, range->first, range->second});
        }
    }
    return state;
}

std::string Terminal::selectionText(SelectionService& selection) {
    std::lock_guard lock(terminalLock_);
    if (!selection.active()) return {};
    return selection.getSelectedText();
}

// Packs four switches into bits 0 to 3 and the keyboard enhancement flags from bit 8 up.
// Application cursor and bracketed paste with raw flags 5 give 1 + 4 + 1280 = 1285.
std::uint32_t Terminal::hostInputModes() const {
    std::uint32_t modes = 0;
    if (modes_.applicationCursor()) modes |= 1;
    if (modes_.applicationKeypad()) modes |= 2;
    if (modes_.bracketedPasteMode()) modes |= 4;
    if (modes_.kittyPasteEventsEnabled()) modes |= 8;
    modes |= static_cast<std::uint32_t>(keyboardEnhancementFlags().rawValue) << 8;
    return modes;
}

// True only when the paste ended as sent text; every other result of paste() becomes false.
bool Terminal::sendHostTextPaste(std::string_view text, bool allowUnsafe) {
    return paste(TerminalPasteRequest(std::string(text)), allowUnsafe) ==
           TerminalPasteResult::textSent;
}

// The encoder is built anew for each event, so it follows the modes as they are now. False means
// the event encodes to no bytes. True means there were bytes, even when no delegate is set to
// receive them.
bool Terminal::sendHostKeyEvent(const KittyKeyEvent& event) {
    const KittyKeyboardEncoder encoder(keyboardEnhancementFlags(), modes_.applicationCursor(),
                                       modes_.applicationKeypad());
    const auto bytes = encoder.encode(event);
    if (!bytes || bytes->empty()) return false;
    noteUserInput(*bytes);
    if (auto d = delegate()) d->send(*this, *bytes);
    return true;
}

// Sets only the text and leaves the other event fields at their defaults, so plain text takes the
// same encoder path as keys.
bool Terminal::sendHostText(std::string_view text) {
    KittyKeyEvent event;
    event.text = std::string(text);
    return sendHostKeyEvent(event);
}

std::int64_t Terminal::sendHostKey(std::string_view key, std::string_view code,
                                   std::uint32_t modifiers, std::uint32_t eventType,
                                   std::optional<std::string_view> text, std::uint32_t shiftedKey,
                                   std::uint32_t baseLayoutKey) {
    constexpr std::int64_t sent = 1, notHandled = 0, nothingToSend = 2;
    // Checked before the cast so that only 1 to 3 become an event type.
    if (eventType < 1 || eventType > 3) return nothingToSend;
    const auto type = static_cast<KittyKeyboardEventType>(eventType);
    const auto mods = KittyKeyboardModifiers(static_cast<std::uint8_t>(modifiers & 0xFF));
    const auto lookUp = [](const HostKeyTable& table,
                           std::string_view name) -> std::optional<KittyFunctionalKey> {
        const auto found = table.find(std::string(name));
        if (found == table.end()) return std::nullopt;
        return found->second;
    };
    std::optional<KittyFunctionalKey> functional;
    // The first hit wins, so order matters. For a keypad code the key name is tried first, because
    // one physical keypad key can act as a digit or as navigation. A miss falls through to the
    // physical code, then to the key name.
    if (code.starts_with("Numpad")) functional = lookUp(hostKeypadNavigation(), key);
    if (!functional) functional = lookUp(hostPhysicalKeys(), code);
    if (!functional) functional = lookUp(hostNamedKeys(), key);

    KittyKeyEvent event;
    if (functional) {
        event.key = KittyKey::functional(*functional);
    } else {
        // A character key is only encoded when it means more than its text:
        // under kitty flags, or with alt, control or super held.
        const auto scalars = utf8Scalars(key);
        const bool encodes = !keyboardEnhancementFlags().isEmpty() ||
                             !mods.isDisjoint(KittyKeyboardModifiers::alt |
                                              KittyKeyboardModifiers::control |
                                              KittyKeyboardModifiers::super);
        // Without kitty flags, "a" with shift alone returns notHandled, while "a" with control
        // goes on to be encoded. A name that is not exactly one scalar is turned away too.
        // Releases report nothingToSend instead.
        if (!scalars || scalars->size() != 1 || !encodes)
            return type == KittyKeyboardEventType::release ? nothingToSend : notHandled;
        event.key = KittyKey::unicode((*scalars)[0]);
    }
    // Zero and values that are no Unicode scalar, such as the surrogate 0xD800, become an absent
    // alternate key; the event itself still goes out.
    const auto scalar = [](std::uint32_t value) -> std::optional<char32_t> {
        if (value == 0 || !isValidScalar(value)) return std::nullopt;
        return static_cast<char32_t>(value);
    };
    event.modifiers = mods;
    event.eventType = type;
    if (text) event.text = std::string(*text);
    event.shiftedKey = scalar(shiftedKey);
    event.baseLayoutKey = scalar(baseLayoutKey);
    // A recognised key that encodes to no bytes reports nothingToSend, never notHandled.
    return sendHostKeyEvent(event) ? sent : nothingToSend;
}

// Base64 keeps the content's bytes from being read as control characters or as the end of the
// reply. Selection "c" with content "hi" gives 52;c;aGk= between introducer and terminator. Empty
// content still sends a reply, with an empty payload.
void Terminal::completeClipboardRead(std::string_view selection,
                                     std::span<const std::uint8_t> content) {
    std::string reply = oscIntroducer() + "52;" + std::string(selection) + ";";
    reply += base64::encode(
        std::string_view(reinterpret_cast<const char*>(content.data()), content.size()));
    reply += stringTerminator();
    sendResponse(reply);
}

}  // namespace tervix
