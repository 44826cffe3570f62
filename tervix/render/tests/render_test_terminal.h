// A small terminal fed with text, and its frame as a view would draw it:
// a snapshot refreshed under the terminal lock with this library's bidi.
#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "tervix/core/buffer/buffer.h"
#include "tervix/core/frame/terminal_snapshot.h"
#include "tervix/core/terminal/terminal.h"
#include "tervix/render/headless_view_state.h"
#include "tervix/render/terminal_bidi.h"

namespace tervix::render::testing {

inline void feed(Terminal& terminal, std::string_view text) {
    terminal.feedWithLock({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

inline std::unique_ptr<Terminal> makeTerminal(int cols, int rows, std::string_view text = {}) {
    TerminalOptions options;
    options.cols = cols;
    options.rows = rows;
    auto terminal = std::make_unique<Terminal>(std::weak_ptr<TerminalDelegate>(), options);
    if (!text.empty()) feed(*terminal, text);
    return terminal;
}

struct FrameSettings {
    std::function<void(FrameViewState&)> view;
    SnapshotSelectionState selection;
};

// Refreshes the snapshot from the terminal (its context: the snapshot's
// renderContext).
inline void refresh(TerminalSnapshot& snapshot, Terminal& terminal,
                    const std::shared_ptr<FontSet>& fonts, const FrameSettings& settings = {}) {
    terminal.terminalLock().withLock([&] {
        FrameViewState state = headlessViewState(terminal, fonts, 1);
        if (settings.view) settings.view(state);
        snapshot.refresh(terminal, state, settings.selection, false);
    });
}

inline std::unique_ptr<TerminalSnapshot> makeSnapshot() {
    return std::make_unique<TerminalSnapshot>(UnicodeTerminalBidi::shared());
}

}  // namespace tervix::render::testing
