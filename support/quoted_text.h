// Text from outside shown inside a message: in double quotes, with quote and
// backslash escaped and every control character written out, so a client's
// text cannot disturb the reply or a log line that shows it:
//   x"y<LF>  ->  "x\"y\n"
#pragma once

#include <string>
#include <string_view>

namespace support {

std::string quoted(std::string_view text);

}  // namespace support
