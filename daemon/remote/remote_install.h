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
// ssh is waited for: the far subcommand may take its time (a service
// manager starting the daemon), and ssh gives up connecting by itself. The
// bound only keeps a wedged ssh from holding a blocking thread for ever.
inline constexpr std::chrono::minutes kServiceLimit{10};

std::string upload_script(std::string_view build_id, std::uint64_t size, std::uint32_t cksum);

// True when the build at `local` was installed under the build id.
bool upload(const std::vector<std::string>& destination, std::string_view build_id,
            const std::filesystem::path& local);

std::string service_script(std::string_view build_id, bool enable);

// "exit status: 255", "signal: 9 (SIGKILL)", "signal: 11 (SIGSEGV) (core dumped)".
std::string exit_status_text(const posix::ExitStatus& status);

// The far service subcommand's trimmed output, or the error for the person.
// An ssh still running at `limit` is stopped: "SSH to the host timed out
// after <seconds> s".
Result<std::string> service(const std::vector<std::string>& destination, bool enable,
                            std::chrono::milliseconds limit = kServiceLimit);

}  // namespace remote
