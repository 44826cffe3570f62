// The unix socket that Tailscale Serve hands its callers to. Whoever reaches
// it is treated as a caller Serve vouches for, so no other account may reach
// it or put anything in its place: it is bound inside a fresh private folder,
// given its final mode there and only then moved to its path, in a folder
// that belongs to this user alone.
#pragma once

#include <string>

#include "support/posix/fd.h"
#include "support/result.h"

namespace listener {

// Creates missing folders of the path with mode 0700, refuses a folder that
// is not this user's or that others may write to, removes a stale socket at
// the path (anything else there is left and fails), and returns the
// listening socket, mode 0600 from its first moment at the path.
Result<posix::Fd> bind_serve_socket(const std::string& path);

}  // namespace listener
