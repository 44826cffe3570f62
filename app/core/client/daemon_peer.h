// Whom the app talks to: only a daemon of the same user, at a socket of that
// user, in a directory no other user can write (where another user could put
// a socket of their own in its place).
#pragma once

#include <string>

#include "support/result.h"

namespace app {

// `fd` is a connected unix socket to `socketPath`. Fails with a sentence that
// says what is wrong, for the user to see.
Result<void> checkDaemonPeer(int fd, const std::string& socketPath);

}  // namespace app
