#include "support/posix/open_file_limit.h"

namespace posix {
namespace {

// Written once by raise_open_file_limit before other threads exist.
std::optional<rlimit> original;

}  // namespace

void raise_open_file_limit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
    const rlimit found = limit;
    limit.rlim_cur = limit.rlim_max;
    if (::setrlimit(RLIMIT_NOFILE, &limit) == 0) original = found;
}

std::optional<rlimit> original_open_file_limit() {
    return original;
}

}  // namespace posix
