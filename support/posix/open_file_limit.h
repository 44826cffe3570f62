// The limit of open files of a process that serves many terminals.
//
// The default soft limit (1024, or 256 on some systems) caps a daemon at a
// few hundred panes, each of which holds several descriptors, while the hard
// limit is usually far higher. The daemon raises its soft limit to the hard
// one once at start-up; programs it starts get the limit it started with
// back, since some of them (select-based ones) misbehave above 1024.
#pragma once

#include <sys/resource.h>

#include <optional>

namespace posix {

// Raises the soft limit of open files to the hard limit. Call once, before
// other threads exist; a failure leaves the limit as it was.
void raise_open_file_limit();

// The limit this process had before raise_open_file_limit raised it, for the
// programs it starts; none when it was not raised.
std::optional<rlimit> original_open_file_limit();

}  // namespace posix
