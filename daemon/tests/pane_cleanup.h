// Ends every pane a test opened in a terminal table and waits for their
// threads. Login shells may not yet listen for the hang-up when it comes, so
// each is also told to exit on its input.
#pragma once

#include "daemon/pty.h"

namespace testing_panes {

inline void end_all(pty::Terminals& terminals) {
    for (const auto& [id, session] : terminals.dispatcher().snapshot().sessions) {
        for (const auto& [block, record] : session.blocks) {
            terminals.input(block, "exit\n");
            (void)terminals.kill(block);
        }
    }
    terminals.wait_threads();
}

}  // namespace testing_panes
