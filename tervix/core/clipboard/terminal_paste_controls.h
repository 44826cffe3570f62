// The control bytes a paste neutralises (each becomes a space).
#pragma once

#include <bitset>

namespace tervix {

// A set of byte values, indexed by byte.
using ByteSet = std::bitset<256>;

struct TerminalPasteControls {
    // NUL, EOT, ENQ, BS, ESC and DEL: never passed through by a paste.
    static const ByteSet& fixedDisallowedBytes();

    // The interrupt, discard, flow-control, reprint, line-kill, literal-next,
    // word-erase, suspend and quit characters of a usual line discipline;
    // used when the program's actual terminal settings are not available.
    static const ByteSet& approximateTerminalControlBytes();
};

}  // namespace tervix
