#include "tervix/view/terminal_view_delegate.h"

#include <cstdio>

#include "tervix/view/terminal_view.h"

namespace tervix {

void TerminalViewDelegate::requestOpenLink(TerminalView& /*source*/, const std::string& link,
                                           const std::map<std::string, std::string>& /*params*/) {
    if (auto failed = TerminalView::openDefaultLink(link)) std::fprintf(stderr, "Tervix: %s\n", failed->c_str());
}

void TerminalViewDelegate::bell(TerminalView& /*source*/) { TerminalView::beep(); }

}  // namespace tervix
