// Telling threads apart. Linux caps thread names at 15 bytes, too short for
// names such as "tervix-io-timers", and a new thread inherits its creator's
// name, so a thread's own tag, kept in a thread-local, stands in for its name.
#pragma once

#include <string_view>

namespace tervix {

// Tags the calling thread for the rest of its life. The operating-system
// name is set too when the tag fits, so debuggers show it.
void setCurrentThreadTag(std::string_view tag);

// The calling thread's tag; empty when it has none.
std::string_view currentThreadTag();

// Whether the calling thread is the process's initial thread.
bool isMainThread();

}  // namespace tervix
