// The background reaper: collects children whose owners gave up waiting for
// them, so none stays a zombie. Its thread runs only while it has children to
// collect, and ends by itself once they are all gone.
#pragma once

#include <sys/types.h>

#include <memory>

#include "support/posix/fd.h"

namespace posix {

// Reaps the unreaped child behind `pidfd` once it ends. The child is not
// signalled: whoever abandons a child decides first whether to stop it.
void reap_in_background(std::shared_ptr<const Fd> pidfd);

}  // namespace posix
