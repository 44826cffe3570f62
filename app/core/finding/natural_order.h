// The order in which file managers list names: runs of digits compare by
// their value (Work 2 before Work 10), letters without regard to case.
#pragma once

#include <string_view>

namespace app {

// Negative, zero or positive as `a` sorts before, with or after `b`.
int naturalCompare(std::string_view a, std::string_view b);

}  // namespace app
