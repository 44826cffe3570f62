// Percent-encoded text (file URLs from OSC 7 reports and links) decoded.
// An escape that is not two hex digits stays as it stands: a shell hook that
// encodes only some bytes, or none, still names its directory.
#pragma once

#include <string>
#include <string_view>

namespace support {

std::string percent_decoded(std::string_view text);

}  // namespace support
