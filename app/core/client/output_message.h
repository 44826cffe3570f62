// The daemon's output push read straight off its frame. The daemon writes
// every one in the same compact form, keys sorted:
//   {"data":"<Base64>","end":<integer>,"terminal":"<id>","type":"output"}
// Reading that form by hand spares the client a JSON tree, a message record
// and three strings per message at full output rate. Anything else,
// including a valid message written differently, is left to the general
// reader, so what is accepted and what is refused stays the same.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace app {

struct OutputMessageText {
    std::string_view data;  // Base64, not yet checked
    std::uint64_t end = 0;
    std::string_view terminal;
};

// The parts of `payload` when it has exactly the daemon's form: the terminal
// id plain printable ASCII (no escapes), the end a plain integer that fits.
std::optional<OutputMessageText> matchOutputMessage(std::string_view payload);

}  // namespace app
