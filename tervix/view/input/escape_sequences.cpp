/*
 * Spells each key's byte sequence once as a compile-time array and publishes it as a read-only
 * span that the input code passes straight to its sender. The spans own nothing: they point into
 * the arrays above them, which have static storage, so a Sequence may be copied and kept for the
 * life of the program. Both arrays and spans are constant-initialized, so static initializers
 * elsewhere can already use them.
 */
#include "tervix/view/input/escape_sequences.h"

namespace tervix::view {
namespace {

// N counts the literal's closing NUL, so the result has N - 1 elements: "\x1b[A" is a char[4] and
// gives the three bytes 1B 5B 41.
template <std::size_t N>
constexpr std::array<std::uint8_t, N - 1> bytes(const char (&text)[N]) {
    std::array<std::uint8_t, N - 1> out{};
    // Stops one short of N so that the NUL is not sent to the program.
    for (std::size_t i = 0; i + 1 < N; ++i)
        out[i] = static_cast<std::uint8_t>(text[i]);
    return out;
}

constexpr auto kNewLine = bytes("\n");
constexpr auto kRet = bytes("\r");
constexpr auto kEsc = bytes("\x1b");
constexpr auto kDel = bytes("\x7f");
constexpr auto kDelKey = bytes("\x1b[3~");
// For cursor keys, Home and End, the N form starts with ESC [ and the A form with ESC O; the
// sender picks one by the application cursor mode.
constexpr auto kUpN = bytes("\x1b[A");
constexpr auto kUpA = bytes("\x1bOA");
constexpr auto kDownN = bytes("\x1b[B");
constexpr auto kDownA = bytes("\x1bOB");
constexpr auto kLeftN = bytes("\x1b[D");
constexpr auto kLeftA = bytes("\x1bOD");
constexpr auto kRightN = bytes("\x1b[C");
constexpr auto kRightA = bytes("\x1bOC");
constexpr auto kHomeN = bytes("\x1b[H");
constexpr auto kHomeA = bytes("\x1bOH");
constexpr auto kEndN = bytes("\x1b[F");
constexpr auto kEndA = bytes("\x1bOF");
constexpr auto kTab = bytes("\t");
constexpr auto kBackTab = bytes("\x1b[Z");
constexpr auto kPageUp = bytes("\x1b[5~");
constexpr auto kPageDown = bytes("\x1b[6~");
constexpr auto kInsert = bytes("\x1b[2~");
// The literal is split because a hex escape takes in every hex digit that follows: "\x1bb" would
// be one oversized escape, not ESC and b. The f below needs the same.
constexpr auto kEmacsBack = bytes("\x1b" "b");
constexpr auto kEmacsForward = bytes("\x1b" "f");
constexpr auto kControlLeft = bytes("\x1b[1;5D");
constexpr auto kControlRight = bytes("\x1b[1;5C");
constexpr auto kPasteStart = bytes("\x1b[200~");
constexpr auto kPasteEnd = bytes("\x1b[201~");
constexpr auto kF1 = bytes("\x1bOP");
constexpr auto kF2 = bytes("\x1bOQ");
constexpr auto kF3 = bytes("\x1bOR");
constexpr auto kF4 = bytes("\x1bOS");
// The numbers skip 16 and 22, so they cannot be computed from the key's index.
constexpr auto kF5 = bytes("\x1b[15~");
constexpr auto kF6 = bytes("\x1b[17~");
constexpr auto kF7 = bytes("\x1b[18~");
constexpr auto kF8 = bytes("\x1b[19~");
constexpr auto kF9 = bytes("\x1b[20~");
constexpr auto kF10 = bytes("\x1b[21~");
constexpr auto kF11 = bytes("\x1b[23~");
constexpr auto kF12 = bytes("\x1b[24~");

}  // namespace

const Sequence EscapeSequences::cmdNewLine{kNewLine};
const Sequence EscapeSequences::cmdRet{kRet};
const Sequence EscapeSequences::cmdEsc{kEsc};
const Sequence EscapeSequences::cmdDel{kDel};
const Sequence EscapeSequences::cmdDelKey{kDelKey};
const Sequence EscapeSequences::moveUpNormal{kUpN};
const Sequence EscapeSequences::moveUpApp{kUpA};
const Sequence EscapeSequences::moveDownNormal{kDownN};
const Sequence EscapeSequences::moveDownApp{kDownA};
const Sequence EscapeSequences::moveLeftNormal{kLeftN};
const Sequence EscapeSequences::moveLeftApp{kLeftA};
const Sequence EscapeSequences::moveRightNormal{kRightN};
const Sequence EscapeSequences::moveRightApp{kRightA};
const Sequence EscapeSequences::moveHomeNormal{kHomeN};
const Sequence EscapeSequences::moveHomeApp{kHomeA};
const Sequence EscapeSequences::moveEndNormal{kEndN};
const Sequence EscapeSequences::moveEndApp{kEndA};
const Sequence EscapeSequences::cmdTab{kTab};
const Sequence EscapeSequences::cmdBackTab{kBackTab};
const Sequence EscapeSequences::cmdPageUp{kPageUp};
const Sequence EscapeSequences::cmdPageDown{kPageDown};
const Sequence EscapeSequences::cmdInsert{kInsert};
const Sequence EscapeSequences::emacsBack{kEmacsBack};
const Sequence EscapeSequences::emacsForward{kEmacsForward};
const Sequence EscapeSequences::controlLeft{kControlLeft};
const Sequence EscapeSequences::controlRight{kControlRight};
const Sequence EscapeSequences::bracketedPasteStart{kPasteStart};
const Sequence EscapeSequences::bracketedPasteEnd{kPasteEnd};
// KeyInput indexes this by the key's distance from F1, so the order matters: F5 is index 4 and
// gives ESC [ 15 ~.
const std::array<Sequence, 12> EscapeSequences::cmdF{
    Sequence{kF1}, Sequence{kF2}, Sequence{kF3}, Sequence{kF4},  Sequence{kF5},  Sequence{kF6},
    Sequence{kF7}, Sequence{kF8}, Sequence{kF9}, Sequence{kF10}, Sequence{kF11}, Sequence{kF12}};

}  // namespace tervix::view
