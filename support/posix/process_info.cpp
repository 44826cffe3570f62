#include "support/posix/process_info.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string_view>

#include "support/posix/fd.h"

namespace posix {
namespace {

// Length of the valid UTF-8 sequence at the start of `s`, or 0 when it is not
// one; on 0, `*bad` is the length of the maximal invalid prefix (at least 1),
// the part that one U+FFFD replaces.
std::size_t utf8_sequence(std::string_view s, std::size_t* bad) {
    const auto b0 = static_cast<std::uint8_t>(s[0]);
    *bad = 1;
    if (b0 < 0x80) return 1;
    std::size_t need;
    std::uint8_t lo = 0x80, hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 3;
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 4;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    for (std::size_t i = 1; i < need; ++i) {
        if (i >= s.size()) return 0;
        const auto b = static_cast<std::uint8_t>(s[i]);
        if (b < (i == 1 ? lo : 0x80) || b > (i == 1 ? hi : 0xBF)) return 0;
        *bad = i + 1;
    }
    return need;
}

bool valid_utf8(std::string_view s) {
    std::size_t bad = 0;
    while (!s.empty()) {
        const std::size_t n = utf8_sequence(s, &bad);
        if (n == 0) return false;
        s.remove_prefix(n);
    }
    return true;
}

std::string lossy_utf8(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    std::size_t bad = 0;
    while (!s.empty()) {
        const std::size_t n = utf8_sequence(s, &bad);
        if (n == 0) {
            out += "\xEF\xBF\xBD";
            s.remove_prefix(bad);
        } else {
            out.append(s.substr(0, n));
            s.remove_prefix(n);
        }
    }
    return out;
}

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
    if (!comm || !valid_utf8(*comm)) return std::nullopt;
    while (!comm->empty() &&
           std::string_view(" \t\n\r\v\f").find(comm->back()) != std::string_view::npos) {
        comm->pop_back();
    }
    auto cwd = read_link(dir + "cwd");
    if (!cwd || !valid_utf8(*cwd)) return std::nullopt;

    ProcessInfo info;
    info.pid = pid;
    info.name = std::move(*comm);
    info.cwd = std::move(*cwd);
    if (auto exe = read_link(dir + "exe"); exe && valid_utf8(*exe))
        info.executable = std::move(*exe);
    const std::string cmdline = read_file(dir + "cmdline").value_or(std::string());
    std::string_view rest = cmdline;
    while (!rest.empty()) {
        const std::size_t nul = rest.find('\0');
        const std::string_view piece = rest.substr(0, nul);
        if (!piece.empty()) info.argv.push_back(lossy_utf8(piece));
        if (nul == std::string_view::npos) break;
        rest.remove_prefix(nul + 1);
    }
    return info;
}

}  // namespace posix
