// A small terminal fed with text, for the drawing tests.
#pragma once

#include <memory>
#include <string_view>

#include "tervix/core/buffer/buffer.h"
#include "tervix/core/terminal/terminal.h"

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

}  // namespace tervix::render::testing
