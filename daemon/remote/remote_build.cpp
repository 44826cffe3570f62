/*
 * Identifies the running daemon build by a hash of its own executable, and finds the local binary
 * that suits a far host from that host's uname answer. The lookup goes from the executable's path
 * to the binaries folder, then to a folder per platform, and gives nothing as soon as one step
 * fails. A separate checksum, computed with a table, lets a copy be compared with what the far
 * shell reports.
 */
#include "daemon/remote/remote_build.h"

#include <unistd.h>

#include <array>
#include <cstdlib>
#include <system_error>

#include "support/posix/files.h"
#include "support/siphash.h"
#include "support/white_space.h"

namespace remote {

std::optional<std::filesystem::path> executable_path() {
    std::string path(4096, '\0');
    const ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size());
    // readlink cuts a long path without an error and adds no terminator. A completely filled
    // buffer may hold a cut path, so it counts as a failure.
    if (n <= 0 || static_cast<std::size_t>(n) >= path.size()) return std::nullopt;
    path.resize(static_cast<std::size_t>(n));
    return std::filesystem::path(path);
}

std::string build_id() {
    // What runs does not change while it runs: its file is read and hashed
    // once (tens of megabytes), not at every service switch.
    static const std::string id = [] {
        std::optional<std::string> bytes;
        if (auto exe = executable_path()) bytes = posix::read_file(*exe);
        return support::length_prefixed_hash_hex(bytes ? *bytes : std::string());
    }();
    return id;
}

std::filesystem::path remote_binaries_dir(const std::filesystem::path& executable) {
    if (const char* chosen = std::getenv("ORVANE_REMOTE_BINARIES")) return chosen;
    const std::filesystem::path dir =
        executable.has_parent_path() ? executable.parent_path() : executable;
    return dir / ".." / "Resources" / "remote";
}

std::optional<std::string_view> build_folder(std::string_view uname_answer) {
    const std::string_view answer = support::trim_white_space(uname_answer);
    if (answer == "Linux x86_64") return "x86_64-unknown-linux-musl";
    // Both spellings name the same 64-bit ARM architecture and share one build.
    if (answer == "Linux aarch64" || answer == "Linux arm64") return "aarch64-unknown-linux-musl";
    return std::nullopt;
}

std::optional<std::filesystem::path> binary_for(std::string_view uname_answer) {
    const auto exe = executable_path();
    if (!exe) return std::nullopt;
    const auto folder = build_folder(uname_answer);
    if (!folder) return std::nullopt;
    auto path = remote_binaries_dir(*exe) / *folder / "orvane-daemon";
    // With an error code the check does not throw; a missing file or an unreadable folder just
    // gives no binary.
    std::error_code code;
    if (!std::filesystem::is_regular_file(path, code)) return std::nullopt;
    return path;
}

namespace {

// Entry i is what byte i leaves after eight shifts, highest bit first. For i = 1 the bit reaches
// the top after seven shifts, and the eighth yields 0x04c11db7 itself.
constexpr std::array<std::uint32_t, 256> cksum_table() {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i << 24;
        for (int bit = 0; bit < 8; ++bit)
            c = (c & 0x80000000u) ? (c << 1) ^ 0x04c11db7u : c << 1;
        table[i] = c;
    }
    return table;
}

constexpr auto kCksumTable = cksum_table();

// Takes in one byte: the top byte of the checksum, mixed with the new byte, picks the table entry,
// and the rest moves up by eight bits.
std::uint32_t cksum_byte(std::uint32_t crc, unsigned char b) {
    return (crc << 8) ^ kCksumTable[((crc >> 24) ^ b) & 0xff];
}

}  // namespace

std::uint32_t posix_cksum(std::string_view bytes) {
    std::uint32_t crc = 0;
    for (unsigned char b : bytes)
        crc = cksum_byte(crc, b);
    // The length follows, least significant byte first, without its zero bytes.
    for (std::uint64_t length = bytes.size(); length != 0; length >>= 8)
        crc = cksum_byte(crc, static_cast<unsigned char>(length & 0xff));
    return ~crc;
}

}  // namespace remote
