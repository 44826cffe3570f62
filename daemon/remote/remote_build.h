// Which build of the daemon runs here, and which local build a far host
// needs.
//
// Both ends of a remote pane always run the same build: the far copy lives
// in `.orvane/<build id>/` under the SSH user's home, so an upgraded client
// installs its own build beside an older one instead of talking to it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace remote {

// 16 lowercase hexadecimal digits: SipHash-1-3 (zero key) over the 8-byte
// little-endian length of the running executable followed by its bytes; over
// no bytes when it cannot be read. Read once, at the first call.
std::string build_id();

// The running executable's path, when the kernel tells it.
std::optional<std::filesystem::path> executable_path();

// ORVANE_REMOTE_BINARIES verbatim when set, else "../Resources/remote" beside
// the executable.
std::filesystem::path remote_binaries_dir(const std::filesystem::path& executable);

// The folder of the build for a host's trimmed "uname -sm" answer, or none.
std::optional<std::string_view> build_folder(std::string_view uname_answer);

// The local build for the host's "uname -sm" answer, when it exists as a
// regular file.
std::optional<std::filesystem::path> binary_for(std::string_view uname_answer);

// The POSIX `cksum` of the bytes (CRC-32 over the bytes and their length),
// the one checksum every far shell can compute on what it received.
std::uint32_t posix_cksum(std::string_view bytes);

}  // namespace remote
