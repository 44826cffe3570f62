/*
 * Fallbacks for hosts that don't override link opening or the bell; both forward to static
 * TerminalView helpers, so the calling view's state plays no part.
 */
#include "tervix/view/terminal_view_delegate.h"

#include "tervix/view/input/terminal_input_controller.h"
#include "tervix/view/terminal_view.h"

namespace tervix {

void TerminalViewDelegate::requestOpenLink(TerminalView& /*source*/, const std::string& link,
                                           const std::map<std::string, std::string>& /*params*/) {
    // The link's params are dropped here, and printLinkNotOpened is handed over as a callback
    // rather than called.
    TerminalView::openDefaultLink(link, view::TerminalInputController::printLinkNotOpened);
}

void TerminalViewDelegate::bell(TerminalView& /*source*/) { TerminalView::beep(); }

}  // namespace tervix
