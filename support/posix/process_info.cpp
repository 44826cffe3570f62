#include "support/posix/process_info.h"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "support/json/utf8.h"
#include "support/posix/fd.h"

namespace posix {
namespace {

// The whole file into `out`, replacing what it held.
bool read_file(const char* path, std::string& out) {
    out.clear();
    Fd fd(::open(path, O_RDONLY | O_CLOEXEC));
    if (!fd) return false;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        out.append(buf, static_cast<std::size_t>(n));
    }
}

// The link's target into `out`, replacing what it held.
bool read_link(const char* path, std::string& out) {
    char buf[PATH_MAX];
    const ssize_t n = ::readlink(path, buf, sizeof buf);
    if (n < 0) return false;
    if (static_cast<std::size_t>(n) < sizeof buf) {
        out.assign(buf, static_cast<std::size_t>(n));
        return true;
    }
    // Longer than any path the system resolves; grown until it fits.
    std::string long_target(2 * sizeof buf, '\0');
    for (;;) {
        const ssize_t m = ::readlink(path, long_target.data(), long_target.size());
        if (m < 0) return false;
        if (static_cast<std::size_t>(m) < long_target.size()) {
            long_target.resize(static_cast<std::size_t>(m));
            out = std::move(long_target);
            return true;
        }
        long_target.resize(long_target.size() * 2);
    }
}

// Whether the process has begun to exit: the kernel's PF_EXITING, in the
// flags field of "stat" (the seventh after the name, which may itself hold
// spaces and parentheses). Set before the process gives up its memory, so a
// command line read empty before this is asked is one that exit took away.
bool is_exiting(pid_t pid, std::string& scratch) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
    if (!read_file(path, scratch)) return true;  // gone already
    const std::size_t name_end = scratch.rfind(')');
    if (name_end == std::string::npos) return true;
    const char* field = scratch.c_str() + name_end + 1;
    for (int skipped = 0; skipped < 6; ++skipped) {
        field = std::strchr(field + 1, ' ');
        if (!field) return true;
    }
    constexpr unsigned long kExiting = 0x4;
    return (std::strtoul(field + 1, nullptr, 10) & kExiting) != 0;
}

}  // namespace

bool read_process_into(pid_t pid, ProcessInfo& info, std::string& scratch) {
    char path[64];
    const int dir = std::snprintf(path, sizeof path, "/proc/%d/", static_cast<int>(pid));
    char* const file = path + dir;
    const std::size_t room = sizeof path - static_cast<std::size_t>(dir);

    std::snprintf(file, room, "comm");
    if (!read_file(path, info.name) || !json::is_valid_utf8(info.name)) return false;
    while (!info.name.empty() &&
           std::string_view(" \t\n\r\v\f").find(info.name.back()) != std::string_view::npos) {
        info.name.pop_back();
    }
    std::snprintf(file, room, "cwd");
    if (!read_link(path, info.cwd) || !json::is_valid_utf8(info.cwd)) return false;

    info.pid = pid;
    std::snprintf(file, room, "exe");
    std::string& exe = info.executable ? *info.executable : scratch;
    if (read_link(path, exe) && json::is_valid_utf8(exe)) {
        if (!info.executable) info.executable = std::move(exe);
    } else {
        info.executable.reset();
    }

    std::snprintf(file, room, "cmdline");
    if (!read_file(path, scratch)) scratch.clear();
    std::size_t count = 0;
    std::string_view rest = scratch;
    while (!rest.empty()) {
        const std::size_t nul = rest.find('\0');
        const std::string_view piece = rest.substr(0, nul);
        if (!piece.empty()) {
            if (count == info.argv.size()) info.argv.emplace_back();
            std::string& arg = info.argv[count++];
            if (json::is_valid_utf8(piece)) {
                arg.assign(piece);
            } else {
                arg = json::lossy_utf8(piece);
            }
        }
        if (nul == std::string_view::npos) break;
        rest.remove_prefix(nul + 1);
    }
    info.argv.resize(count);
    // A process caught between giving up its memory and becoming a zombie
    // still has its name and folder but no command line: it is leaving, not
    // a program without arguments to report.
    return count != 0 || !is_exiting(pid, scratch);
}

std::optional<ProcessInfo> read_process(pid_t pid) {
    ProcessInfo info;
    std::string scratch;
    if (!read_process_into(pid, info, scratch)) return std::nullopt;
    return info;
}

}  // namespace posix
