// Ids the app makes for new workspaces and saved hosts.
#pragma once

#include <string>

namespace app {

// A random (version 4) UUID in lower case: 8-4-4-4-12 hexadecimal digits.
std::string newLowercaseUUID();

}  // namespace app
