// Whether the host shows the terminal, as reported to programs that ask
// (CSI ? 999 ; value n).
#pragma once

#include <optional>

namespace tervix {

enum class TerminalVisibility : int { potentiallyVisible = 1, notVisible = 2 };

constexpr std::optional<TerminalVisibility> terminalVisibilityFromRaw(int raw) {
    if (raw == 1) return TerminalVisibility::potentiallyVisible;
    if (raw == 2) return TerminalVisibility::notVisible;
    return std::nullopt;
}

}  // namespace tervix
