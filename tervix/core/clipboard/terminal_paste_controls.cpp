/*
 * Builds two fixed byte sets, each as a function-local static filled on the first call; C++ makes
 * that initialisation thread-safe, and callers share the returned reference instead of copying the
 * set.
 */
#include "tervix/core/clipboard/terminal_paste_controls.h"

#include <cstdint>
#include <initializer_list>

namespace tervix {
namespace {

ByteSet makeSet(std::initializer_list<std::uint8_t> bytes) {
    ByteSet set;
    for (std::uint8_t byte : bytes)
        set.set(byte);
    return set;
}

}  // namespace

const ByteSet& TerminalPasteControls::fixedDisallowedBytes() {
    static const ByteSet set = makeSet({0x00, 0x04, 0x05, 0x08, 0x1B, 0x7F});
    return set;
}

const ByteSet& TerminalPasteControls::approximateTerminalControlBytes() {
    // ^C ^O ^Q ^R ^S ^U ^V ^W ^Z ^\ .
    static const ByteSet set =
        makeSet({0x03, 0x0F, 0x11, 0x12, 0x13, 0x15, 0x16, 0x17, 0x1A, 0x1C});
    return set;
}

}  // namespace tervix
