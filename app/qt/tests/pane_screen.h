// A pane's terminal view and screen text in a window test's split layout.
#pragma once

#include <string>

#include "app/qt/panes/pane_container.h"
#include "app/qt/panes/pane_terminal_view.h"
#include "app/qt/panes/pane_view.h"
#include "app/qt/panes/split_layout_view.h"
#include "tools/screen_text.h"

namespace app::qt_test {

// The pane's terminal view; none while the pane shows no terminal.
inline PaneTerminalView* terminalOf(SplitLayoutView& layout, const std::string& pane) {
    PaneView* view = layout.paneView(pane);
    auto* container = view ? dynamic_cast<TerminalContainer*>(view->terminalArea()) : nullptr;
    return container ? container->view() : nullptr;
}

// The pane's screen as text, taken under the terminal's lock; empty while it
// shows no terminal.
inline std::string paneScreen(SplitLayoutView& layout, const std::string& pane) {
    PaneTerminalView* terminal = terminalOf(layout, pane);
    if (!terminal) return {};
    auto& t = *terminal->TerminalView::terminal();
    return t.terminalLock().withLock([&] { return tools::screenText(t, true); });
}

}  // namespace app::qt_test
