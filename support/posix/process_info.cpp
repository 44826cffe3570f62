#include "support/posix/process_info.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string_view>

#include "support/json/utf8.h"
#include "support/posix/fd.h"

namespace posix {
namespace {

std::optional<std::string> read_file(const std::string& path) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return std::nullopt;
    std::string out;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) return out;
        out.append(buf, static_cast<std::size_t>(n));
    }
}

std::optional<std::string> read_link(const std::string& path) {
    std::string out(256, '\0');
    for (;;) {
        const ssize_t n = ::readlink(path.c_str(), out.data(), out.size());
        if (n < 0) return std::nullopt;
        if (static_cast<std::size_t>(n) < out.size()) {
            out.resize(static_cast<std::size_t>(n));
            return out;
        }
        out.resize(out.size() * 2);
    }
}

}  // namespace

std::optional<ProcessInfo> read_process(pid_t pid) {
    const std::string dir = "/proc/" + std::to_string(pid) + "/";
    auto comm = read_file(dir + "comm");
    if (!comm || !json::is_valid_utf8(*comm)) return std::nullopt;
    while (!comm->empty() &&
           std::string_view(" \t\n\r\v\f").find(comm->back()) != std::string_view::npos) {
        comm->pop_back();
    }
    auto cwd = read_link(dir + "cwd");
    if (!cwd || !json::is_valid_utf8(*cwd)) return std::nullopt;

    ProcessInfo info;
    info.pid = pid;
    info.name = std::move(*comm);
    info.cwd = std::move(*cwd);
    if (auto exe = read_link(dir + "exe"); exe && json::is_valid_utf8(*exe))
        info.executable = std::move(*exe);
    const std::string cmdline = read_file(dir + "cmdline").value_or(std::string());
    std::string_view rest = cmdline;
    while (!rest.empty()) {
        const std::size_t nul = rest.find('\0');
        const std::string_view piece = rest.substr(0, nul);
        if (!piece.empty()) info.argv.push_back(json::lossy_utf8(piece));
        if (nul == std::string_view::npos) break;
        rest.remove_prefix(nul + 1);
    }
    return info;
}

}  // namespace posix
