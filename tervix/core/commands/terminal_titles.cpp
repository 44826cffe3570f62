// Window and icon titles and the cursor's visibility: state the host sees,
// with one delegate call per change.
#include <string>

#include "tervix/core/terminal/terminal.h"

namespace tervix {

void Terminal::setTitle(std::string text) {
    terminalTitle = std::move(text);
    if (auto d = delegate()) d->setTerminalTitle(*this, terminalTitle);
}

void Terminal::setIconTitle(std::string text) {
    iconTitle = std::move(text);
    if (auto d = delegate()) d->setTerminalIconTitle(*this, iconTitle);
}

void Terminal::showCursor() {
    setCursorHidden(false);
}

void Terminal::hideCursor() {
    setCursorHidden(true);
}

}  // namespace tervix
