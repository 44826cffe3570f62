// Whether bytes the user sends to the program submit a command, for the
// shell-integration state of the prompt.
#pragma once

#include <cstdint>
#include <span>

namespace tervix {

// True for a carriage return or line feed outside a bracketed paste
// (ESC [ 200 ~ ... ESC [ 201 ~), keypad Enter in application mode (ESC O M),
// and Enter as the kitty keyboard protocol (CSI 13 u, CSI 57414 u, with
// modifiers, not a release) or modifyOtherKeys (CSI 27 ; m ; 13 ~) send it.
bool scanUserInputForSubmission(std::span<const std::uint8_t> bytes);

}  // namespace tervix
