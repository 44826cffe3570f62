// The terminal's side of the kitty clipboard protocol: its engine, created
// on first use, and the paste entry every host goes through.
#include "tervix/core/terminal/kitty_clipboard_protocol.h"
#include "tervix/core/terminal/terminal.h"

namespace tervix {

// The check and the creation have no synchronisation of their own, so calls must not overlap.
KittyClipboardProtocol& Terminal::kittyClipboardProtocol() {
    if (!kittyClipboardProtocol_)
        kittyClipboardProtocol_ = std::make_unique<KittyClipboardProtocol>(*this);
    return *kittyClipboardProtocol_;
}

void Terminal::refreshKittyClipboardCapabilities() {
    kittyClipboardProtocol().refreshCapabilities();
}

void Terminal::clearKittyPasteEvents() {
    writeMode(TerminalMode::kittyPasteEvents, false);
    // The saved value goes too, or a later restore of private mode 5522 could switch the events
    // back on.
    savedPrivateModes_.erase(5522);
}

TerminalPasteResult Terminal::paste(const TerminalPasteRequest& request, bool allowUnsafe) {
    return kittyClipboardProtocol().paste(request, allowUnsafe);
}

DECModeReportState Terminal::kittyPasteEventsReportState() {
    KittyClipboardProtocol& protocol = kittyClipboardProtocol();
    if (!options_.kittyClipboardPolicy.contains(KittyClipboardPolicy::all))
        return DECModeReportState::notRecognized;
    // Refresh first, since lastCapabilities() is read right after and could otherwise be out of
    // date. Only when policy and capabilities both allow the mode does its on or off state get
    // reported; otherwise it counts as not recognised.
    protocol.refreshCapabilities();
    if (!protocol.lastCapabilities().contains(KittyClipboardCapabilities::standard))
        return DECModeReportState::notRecognized;
    return decModeReportState(modes_.kittyPasteEventsEnabled());
}

}  // namespace tervix
