// The pieces of kitty images that Unicode placeholder cells on the screen
// show: one per cell, in image pixels and in the caller's cell units, for
// hosts that draw placeholder images themselves.
#pragma once

#include <cstdint>

namespace tervix {

struct TerminalKittyPlaceholderRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    friend bool operator==(const TerminalKittyPlaceholderRect&,
                           const TerminalKittyPlaceholderRect&) = default;
};

struct TerminalKittyPlaceholderPlacement {
    std::uint32_t imageId = 0;
    std::uint64_t token = 0;                   // the virtual placement's
    std::uint64_t insertionOrder = 0;          // the virtual placement's
    TerminalKittyPlaceholderRect source;       // image pixels
    TerminalKittyPlaceholderRect destination;  // from the viewport's top-left
    friend bool operator==(const TerminalKittyPlaceholderPlacement&,
                           const TerminalKittyPlaceholderPlacement&) = default;
};

}  // namespace tervix
