// Copying this daemon's build to a far host over ssh, and switching the far
// host's direct-connection service on or off.
//
// An upload goes to a temporary name of its own ("orvane-daemon.tmp.<far
// shell's pid>"), so concurrent installs of one build never write into each
// other's file. The far shell compares the received size and POSIX checksum
// with the local file's before it renames the copy into place; a mismatch (a
// cut connection, a truncated stream) removes the copy and fails the install,
// so the probe never starts a partial file and the rename leaves one good
// binary whoever wins.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "support/posix/child_process.h"
#include "support/result.h"

namespace remote {

// A daemon build is tens of megabytes: generous, but a stalled upload ends.
inline constexpr std::chrono::minutes kUploadLimit{10};
// The far subcommand answers at once; ssh itself gives up connecting after 10 s.
inline constexpr std::chrono::seconds kServiceLimit{60};

std::string upload_script(std::string_view build_id, std::uint64_t size, std::uint32_t cksum);

// True when the build at `local` was installed under the build id.
bool upload(const std::vector<std::string>& destination, std::string_view build_id,
            const std::filesystem::path& local);

std::string service_script(std::string_view build_id, bool enable);

// "exit status: 255", "signal: 9 (SIGKILL)".
std::string exit_status_text(const posix::ExitStatus& status);

// The far service subcommand's trimmed output, or the error for the person.
Result<std::string> service(const std::vector<std::string>& destination, bool enable);

}  // namespace remote
