// CSI > flags u, CSI < n u, CSI = flags ; mode u and CSI ? u: the kitty
// keyboard flags of the active screen.
#include <string>

#include "tervix/core/terminal/terminal.h"

namespace tervix {

KittyKeyboardFlags Terminal::keyboardEnhancementFlags() const {
    return isCurrentBufferAlternate() ? keyboardModeAlt_.flags() : keyboardModeNormal_.flags();
}

bool Terminal::handleKittyKeyboardProtocol(const CsiParameters& p,
                                           std::span<const std::uint8_t> collect) {
    if (collect.size() != 1) return false;
    const auto parameter = [&](int index, int fallback) {
        return index < p.count() ? p[index] : fallback;
    };
    KeyboardModeState& state = activeKeyboardMode();
    switch (collect[0]) {
        case '>':
            state.push(KittyKeyboardFlags::fromSequence(parameter(0, 0)));
            return true;
        case '<':
            state.pop(parameter(0, 1));
            return true;
        case '=':
            state.set(KittyKeyboardFlags::fromSequence(parameter(0, 0)), parameter(1, 1));
            return true;
        case '?':
            sendResponse(csiIntroducer() + "?" + std::to_string(state.flags().rawValue) + "u");
            return true;
        default:
            return false;
    }
}

}  // namespace tervix
