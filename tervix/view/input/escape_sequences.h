// The fixed byte sequences the view sends for keys, all 7-bit: key input
// never uses the 8-bit C1 introducers, whatever the terminal replies with.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace tervix::view {

using Sequence = std::span<const std::uint8_t>;

struct EscapeSequences {
    static const Sequence cmdNewLine;
    static const Sequence cmdRet;
    static const Sequence cmdEsc;
    static const Sequence cmdDel;
    static const Sequence cmdDelKey;
    static const Sequence moveUpNormal;
    static const Sequence moveUpApp;
    static const Sequence moveDownNormal;
    static const Sequence moveDownApp;
    static const Sequence moveLeftNormal;
    static const Sequence moveLeftApp;
    static const Sequence moveRightNormal;
    static const Sequence moveRightApp;
    static const Sequence moveHomeNormal;
    static const Sequence moveHomeApp;
    static const Sequence moveEndNormal;
    static const Sequence moveEndApp;
    static const Sequence cmdTab;
    static const Sequence cmdBackTab;
    static const Sequence cmdPageUp;
    static const Sequence cmdPageDown;
    static const Sequence cmdInsert;
    static const Sequence emacsBack;
    static const Sequence emacsForward;
    static const Sequence controlLeft;
    static const Sequence controlRight;
    static const Sequence bracketedPasteStart;
    static const Sequence bracketedPasteEnd;
    // F1 to F12; the higher keys exist only in the kitty encoder.
    static const std::array<Sequence, 12> cmdF;
};

}  // namespace tervix::view
